"""phonesim's Nokia on a DKU-5 cable: FBUS frames and PhoNet messages.

After AT*NOKIAFBUS the phone speaks FBUS at 115200 baud. A frame:
  1E receiver sender type len-hi len-lo data [00 if the length is odd] even-xor odd-xor
Frames from the computer go to 0x00 from 0x10; ours go to 0x10 from 0x00. A
message travels in fragments of at most 120 bytes, each ending in the count of
fragments still to come (this one included) and the sender's sequence byte
(0-7, +0x40 on a message's first fragment). Each fragment is acknowledged with
a type 0x7F frame whose data is the fragment's type and the low four bits of
its sequence byte.

The phone:
- acknowledges each of the computer's fragments, every other message only after
  its own answer (or, for messages it does not answer, after the computer's
  next message), as real phones do;
- checks everything the computer sends and reports what is wrong loudly: check
  bytes, the pad byte, lengths, fragment counts and sequence numbers,
  acknowledgements of nothing it sent, bytes that are no frame (the 0x55 row
  that follows the speed change excepted);
- plays the PhoNet side of the OBEX channel: the query (0x1B, 0x15 -> 0x16),
  the channel request (0xDB, 0x05, then the offer 0xD9 0x40), 0x41 -> 0x61,
  0x60 -> 0x46, 0x47 -> 0x64 with the channel; the release (0xDB, 0x07 ->
  0xD9 0x42, then 0x43); 0xD7 leaves FBUS mode;
- carries OBEX in type 0xD9 messages "00 01 00 20 cc" + bytes, its answers
  split into messages of at most ANSWER_PIECE bytes, each with that header.
"""

FRAME_ID = 0x1E
PHONE = 0x00
COMPUTER = 0x10
ACK = 0x7F
FRAGMENT_MAX = 120
DATA_MAX = FRAGMENT_MAX + 2
CHANNEL = 0x0B
OFFER = 0x21
ANSWER_PIECE = 3000


def checks(frame):
    even = odd = 0
    for i, byte in enumerate(frame):
        if i % 2 == 0:
            even ^= byte
        else:
            odd ^= byte
    return bytes((even, odd))


def frame(receiver, sender, kind, data):
    head = bytes((FRAME_ID, receiver, sender, kind, len(data) >> 8, len(data) & 0xFF)) + bytes(data)
    if len(data) % 2:
        head += b"\0"
    return head + checks(head)


def message_frames(receiver, sender, kind, data, sequence):
    """(frames, sequence bytes, next sequence) of a message cut into fragments."""
    count = max(1, (len(data) + FRAGMENT_MAX - 1) // FRAGMENT_MAX)
    frames, seqs = [], []
    for i in range(count):
        seq = (sequence & 7) | (0x40 if i == 0 else 0)
        piece = bytes(data[i * FRAGMENT_MAX:(i + 1) * FRAGMENT_MAX]) + bytes((count - i, seq))
        frames.append(frame(receiver, sender, kind, piece))
        seqs.append(seq)
        sequence = (sequence + 1) & 7
    return frames, seqs, sequence


def hexed(data):
    return bytes(data).hex(" ").upper()


class FbusPhone:
    """One FBUS session on the line. `send(bytes)` writes to the computer,
    `report(text)` complains loudly, `log(text)` notes, `session` is an object
    with open(), to_session(bytes) -> False once the line was hung up, close()."""

    def __init__(self, send, report, log, session):
        self.send = send
        self.report = report
        self.log = log
        self.session = session
        self.buf = bytearray()
        self.synced = False           # a first good frame came: 0x55 are noise from then on
        self.tx_seq = 0
        self.rx_seq = None            # the computer's next sequence number, once known
        self.owed = []                # (type, seq & 0x0F) of our fragments not yet acknowledged
        self.partial = None           # (type, remaining, bytearray)
        self.held_acks = []           # acknowledgements held back until after our answer
        self.messages = 0
        self.channel_open = False
        self.answer = bytearray()     # OBEX answer bytes from the session, not yet sent
        self.left = False             # 0xD7 came: back to AT commands
        self.bad = 0

    # -- the line ---------------------------------------------------------

    def feed(self, data):
        self.buf += data
        while self.buf and not self.left:
            if self.buf[0] != FRAME_ID:
                skip = 1
                while skip < len(self.buf) and self.buf[skip] != FRAME_ID:
                    skip += 1
                junk = bytes(self.buf[:skip])
                del self.buf[:skip]
                if not self.synced and set(junk) == {0x55}:
                    self.log("fbus sync %d x 55" % len(junk))
                else:
                    self.bad_frame("%d bytes that are no frame: %s" % (len(junk), hexed(junk[:16])))
                continue
            if len(self.buf) < 6:
                return
            length = (self.buf[4] << 8) | self.buf[5]
            if length > DATA_MAX:
                self.bad_frame("frame length %d, at most %d" % (length, DATA_MAX))
                del self.buf[:1]
                continue
            whole = 6 + length + (length & 1) + 2
            if len(self.buf) < whole:
                return
            raw = bytes(self.buf[:whole])
            problem = None
            if raw[1] != PHONE or raw[2] != COMPUTER:
                problem = "addressed %02X from %02X, expected 00 from 10" % (raw[1], raw[2])
            elif length & 1 and raw[6 + length] != 0:
                problem = "pad byte %02X is not zero" % raw[6 + length]
            elif raw[-2:] != checks(raw[:-2]):
                problem = "check bytes %s, computed %s" % (hexed(raw[-2:]), hexed(checks(raw[:-2])))
            if problem:
                self.bad_frame(problem + " in " + hexed(raw[:24]))
                del self.buf[:1]
                continue
            del self.buf[:whole]
            self.synced = True
            self.on_frame(raw[3], raw[6:6 + length])

    def bad_frame(self, why):
        self.bad += 1
        self.report("phonesim: bad FBUS frame: %s" % why)
        self.log("fbus bad frame: %s" % why)

    def ack(self, kind, seq):
        self.send(frame(COMPUTER, PHONE, ACK, bytes((kind, seq & 0x0F))))

    def release_held_acks(self):
        for kind, seq in self.held_acks:
            self.ack(kind, seq)
        self.held_acks = []

    def reply(self, kind, data):
        frames, seqs, self.tx_seq = message_frames(COMPUTER, PHONE, kind, data, self.tx_seq)
        for f in frames:
            self.send(f)
        self.owed += [(kind, s & 0x0F) for s in seqs]
        if len(self.owed) > 4096:
            self.bad_frame("the computer acknowledged none of our last 4096 fragments")
            self.owed = self.owed[-4096:]
        self.log("fbus > %02X %s" % (kind, hexed(data[:12])) + (" ..." if len(data) > 12 else ""))

    def on_frame(self, kind, data):
        if kind == ACK:
            if len(data) != 2:
                self.bad_frame("acknowledgement of %d bytes" % len(data))
                return
            key = (data[0], data[1] & 0x0F)
            if key in self.owed:
                self.owed.remove(key)
            else:
                self.bad_frame("acknowledgement of %02X/%d, which we did not send" % key)
            return
        if len(data) < 2:
            self.bad_frame("fragment of type %02X without count and sequence" % kind)
            return
        count, seq = data[-2], data[-1]
        if self.rx_seq is not None and (seq & 7) != self.rx_seq:
            self.bad_frame("sequence %d, expected %d" % (seq & 7, self.rx_seq))
        self.rx_seq = ((seq & 7) + 1) & 7
        first = bool(seq & 0x40)
        if first:
            # The computer has moved on: what we held back goes out now.
            self.release_held_acks()
            if self.partial is not None:
                self.bad_frame("message of type %02X cut off by a new one" % self.partial[0])
            self.messages += 1
            self.partial = (kind, count, bytearray())
        elif self.partial is None or self.partial[0] != kind or self.partial[1] != count:
            self.bad_frame("fragment %02X count %d out of order" % (kind, count))
            self.ack(kind, seq)
            self.partial = None
            return
        late = self.messages % 2 == 0
        if late:
            self.held_acks.append((kind, seq))
        else:
            self.ack(kind, seq)
        kind_, remaining, body = self.partial
        body += data[:-2]
        if remaining - 1 > 0:
            self.partial = (kind_, remaining - 1, body)
            return
        self.partial = None
        answered = self.on_message(kind, bytes(body))
        if answered:
            self.release_held_acks()

    # -- PhoNet -------------------------------------------------------------

    def on_message(self, kind, d):
        """Handles one whole message; True when something was answered."""
        mid = d[3] if len(d) > 3 else None
        self.log("fbus < %02X %s" % (kind, hexed(d[:12])) + (" ..." if len(d) > 12 else ""))
        if kind in (0xDA, 0x10):
            return False
        if kind == 0x1B and mid == 0x15:
            self.reply(0x1B, bytes((0x00, 0x01, 0x00, 0x16, 0x01, 0x00)))
            return True
        if kind == 0xDB and mid == 0x05 and len(d) == 14:
            self.reply(0xDB, bytes((0x00, 0x01, 0x01, 0x06, 0x00)))
            self.reply(0xD9, bytes((0x00, 0x01, 0x01, 0x40, OFFER)))
            return True
        if kind == 0xDB and mid == 0x07 and len(d) == 14:
            self.reply(0xDB, bytes((0x00, 0x01, 0x01, 0x08, 0x00)))
            self.reply(0xD9, bytes((0x00, 0x01, 0x01, 0x42, CHANNEL)))
            return True
        if kind == 0xD7:
            self.log("fbus: leaving FBUS mode")
            self.left = True
            return False
        if kind == 0xD9 and mid == 0x41 and d[4:6] == bytes((OFFER, 0)):
            self.reply(0xD9, bytes((0x00, 0x01, 0x01, 0x61, 0x22)))
            return True
        if kind == 0xD9 and mid == 0x60 and d[4:] == bytes((0x22, 0x05, 0x01, 0x00, 0x00, 0xFF, 0xFF)):
            self.reply(0xD9, bytes((0x00, 0x01, 0x01, 0x46, 0x23)))
            return True
        if kind == 0xD9 and mid == 0x47 and d[4:6] == bytes((0x23, 0)):
            self.reply(0xD9, bytes((0x00, 0x01, 0x01, 0x64, CHANNEL)))
            self.channel_open = True
            self.session.open()
            return True
        if kind == 0xD9 and mid == 0x43 and len(d) > 4 and d[4] == CHANNEL:
            self.channel_open = False
            self.session.close()
            return False
        if kind == 0xD9 and mid == 0x20 and len(d) >= 5 and d[:3] == b"\x00\x01\x00":
            if not self.channel_open or d[4] != CHANNEL:
                self.bad_frame("OBEX data on channel %02X, which is not open" % d[4])
                return False
            self.session.to_session(d[5:])
            return False
        self.bad_frame("message %02X %s that the phone does not know" % (kind, hexed(d[:16])))
        return False

    def from_session(self, data):
        """OBEX answer bytes: each whole packet goes out in messages of at most
        ANSWER_PIECE bytes, each with the channel header. Returns the packets' bytes."""
        self.answer += data
        sent = 0
        while len(self.answer) >= 3:
            size = max((self.answer[1] << 8) | self.answer[2], 3)
            if len(self.answer) < size:
                break
            packet = bytes(self.answer[:size])
            del self.answer[:size]
            for at in range(0, size, ANSWER_PIECE):
                self.reply(0xD9, bytes((0x00, 0x01, 0x00, 0x20, CHANNEL)) + packet[at:at + ANSWER_PIECE])
            sent += size
            # An answer is what the held acknowledgements waited for.
            self.release_held_acks()
        return sent

    def cut_answer(self, data):
        """The start of an answer, sent as it is when the line is about to be cut."""
        if data:
            self.reply(0xD9, bytes((0x00, 0x01, 0x00, 0x20, CHANNEL)) + bytes(data))
