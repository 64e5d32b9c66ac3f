#!/usr/bin/env python3
"""The simulated phone's profile content: phonebooks, messages, the Sharp
register-numbered objects and the IrMC objects.

phonesim writes this built-in set into a private temporary folder at start-up
for every part that --content does not supply. Run it directly to write the
set into a folder you can edit and serve with --content:

    python3 tools/phonesim/profiledata.py DIR

Layout (each part is optional in a --content folder):
    pbap/telecom/{pb,ich,och,mch,cch}.vcf      phonebook and call histories
    pbap/SIM1/telecom/{pb,...}.vcf             the same for the SIM card
    map/{inbox,outbox,sent,deleted,draft}/HANDLE.bmsg   messages (bMessage)
    sharp/...                                  Sharp objects, register numbers
                                               assigned in sorted path order
    irmc/telecom/{devinfo.txt,pb.vcf}          IrMC objects
"""

import os
import sys

PHONEBOOKS = ("pb", "ich", "och", "mch", "cch")
MAP_FOLDERS = ("inbox", "outbox", "sent", "deleted", "draft")

OWNER_NAME = "Vantrel;Phone"
OWNER_TEL = "+4930123456"


def qp(text):
    """Quoted-printable of the UTF-8 bytes, as vCard 2.1 writes accented names."""
    out = []
    for b in text.encode("utf-8"):
        if 0x21 <= b <= 0x7E and b != 0x3D:
            out.append(chr(b))
        else:
            out.append("=%02X" % b)
    return "".join(out)


def vcard(n, tel, fn=None, extra=(), encoding="plain"):
    lines = ["BEGIN:VCARD", "VERSION:2.1"]
    if encoding == "qp":
        lines.append("N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:" + qp(n))
    elif any(ord(c) > 0x7E for c in n):
        lines.append("N;CHARSET=UTF-8:" + n)
    else:
        lines.append("N:" + n)
    if fn:
        lines.append(("FN;CHARSET=UTF-8:" if any(ord(c) > 0x7E for c in fn) else "FN:") + fn)
    if tel:
        lines.append("TEL;CELL:" + tel)
    lines.extend(extra)
    lines.append("END:VCARD")
    return "\r\n".join(lines) + "\r\n"


CONTACTS = [
    # (N, TEL, FN, encoding)
    (OWNER_NAME, OWNER_TEL, "Phone Vantrel", "plain"),
    ("Müller;Jürgen", "+49301112233", "Jürgen Müller", "plain"),
    ("Ångström;Åsa", "+46812345678", "Åsa Ångström", "qp"),
    ("Dupont;Renée", "+33142223344", "Renée Dupont", "plain"),
    ("O'Brien;Seán", "+35312345678", "Seán O'Brien", "qp"),
    ("山田;太郎", "+81312345678", "山田 太郎", "plain"),
]

SIM_CONTACTS = [
    ("Voicemail;", "+4917612345", None, "plain"),
    ("Núñez;José", "+34912345678", None, "plain"),
]

# (history, N, TEL, kind, datetime); cch combines the other three.
CALLS = [
    ("ich", "Müller;Jürgen", "+49301112233", "RECEIVED", "20240301T101500"),
    ("ich", "", "+4915112345678", "RECEIVED", "20240302T081000"),
    ("och", "Dupont;Renée", "+33142223344", "DIALED", "20240301T173000"),
    ("mch", "Ångström;Åsa", "+46812345678", "MISSED", "20240303T120500"),
]


def phonebook(entries):
    return "".join(vcard(n, tel, fn, encoding=enc) for n, tel, fn, enc in entries)


def history(which):
    chosen = [c for c in CALLS if which == "cch" or c[0] == which]
    return "".join(vcard(n, tel, extra=["X-IRMC-CALL-DATETIME;%s:%s" % (kind, when)])
                   for _, n, tel, kind, when in chosen)


def bmessage(status, folder, text, originator, recipient, msg_type="SMS_GSM"):
    """A bMessage as the phone stores it; LENGTH counts BEGIN:MSG..END:MSG with their line ends."""
    body = text.encode("utf-8")
    head = ["BEGIN:BMSG", "VERSION:1.0", "STATUS:" + status, "TYPE:" + msg_type,
            "FOLDER:TELECOM/MSG/" + folder.upper()]
    if originator:
        head += ["BEGIN:VCARD", "VERSION:2.1", "N:" + originator[0], "TEL:" + originator[1], "END:VCARD"]
    head += ["BEGIN:BENV", "BEGIN:VCARD", "VERSION:2.1", "N:" + recipient[0], "TEL:" + recipient[1],
             "END:VCARD", "BEGIN:BBODY", "CHARSET:UTF-8", "LENGTH:%d" % (len(body) + 22)]
    return ("\r\n".join(head) + "\r\n").encode("utf-8") + b"BEGIN:MSG\r\n" + body + \
        b"\r\nEND:MSG\r\nEND:BBODY\r\nEND:BENV\r\nEND:BMSG\r\n"


OWNER = (OWNER_NAME, OWNER_TEL)

# (folder, handle, status, text, originator, recipient, seconds since the epoch)
MESSAGES = [
    ("inbox", "1001", "READ", "Bin gleich da, der Zug hat Verspätung.",
     ("Müller;Jürgen", "+49301112233"), OWNER, 1709287200),
    ("inbox", "1002", "UNREAD", "Rendez-vous à 18 h devant la gare ? Réponds-moi vite.",
     ("Dupont;Renée", "+33142223344"), OWNER, 1709388000),
    ("inbox", "1003", "UNREAD", "Your parcel 4711 is ready for pick-up & will be held 7 days.",
     ("", "+4922899"), OWNER, 1709460000),
    ("sent", "1004", "READ", "OK, see you at 6.",
     None, ("Dupont;Renée", "+33142223344"), 1709390000),
    ("draft", "1005", "READ", "Remember the tyres",
     None, ("Müller;Jürgen", "+49301112233"), 1709400000),
]

DEVINFO = (
    "MANU:Vantrel\r\n"
    "MOD:phonesim\r\n"
    "SN:356789012345678\r\n"
    "FW-VERSION:1.0\r\n"
    "IRMC-VERSION:1.1\r\n"
    "GEN-NAME:phonesim\r\n"
    "PB-TYPE-TX:VCARD2.1\r\n"
    "PB-TYPE-RX:VCARD2.1\r\n"
    "CAL-TYPE-TX:VCAL1.0\r\n"
    "MSG-TYPE-TX:VMSG1.1\r\n"
    "INBOX:MULTIPLE\r\n"
    "X-PHONESIM-NOTE:this value goes on\r\n"
    " on the next line\r\n"
)


def sharp_files():
    return {
        "Phonebook/0001.vcf": vcard("Tanaka;Hanako", "+81612345678").encode("utf-8"),
        "Phonebook/0002.vcf": vcard("Müller;Jürgen", "+49301112233").encode("utf-8"),
        "Schedule/0001.vcs": ("BEGIN:VCALENDAR\r\nVERSION:1.0\r\nBEGIN:VEVENT\r\n"
                              "SUMMARY:Dentist\r\nDTSTART:20240305T090000\r\n"
                              "END:VEVENT\r\nEND:VCALENDAR\r\n").encode("ascii"),
        "Memo/shopping.txt": "Rice, tea, batteries\r\n".encode("ascii"),
    }


def files():
    """Every built-in file: relative path -> (bytes, mtime or None)."""
    out = {}
    for book in PHONEBOOKS:
        for prefix, contacts in (("pbap/telecom", CONTACTS), ("pbap/SIM1/telecom", SIM_CONTACTS)):
            text = phonebook(contacts) if book == "pb" else history(book)
            if prefix.startswith("pbap/SIM1") and book != "pb":
                text = ""
            out["%s/%s.vcf" % (prefix, book)] = (text.encode("utf-8"), None)
    for folder, handle, status, text, orig, recip, when in MESSAGES:
        out["map/%s/%s.bmsg" % (folder, handle)] = (bmessage(status, folder, text, orig, recip), when)
    for name, data in sharp_files().items():
        out["sharp/" + name] = (data, None)
    out["irmc/telecom/devinfo.txt"] = (DEVINFO.encode("ascii"), None)
    out["irmc/telecom/pb.vcf"] = (phonebook(CONTACTS).encode("utf-8"), None)
    return out


PARTS = ("pbap", "map", "sharp", "irmc")


def write(target, parts=PARTS):
    count = 0
    for name, (data, when) in sorted(files().items()):
        if name.split("/", 1)[0] not in parts:
            continue
        path = os.path.join(target, *name.split("/"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        if when is not None:
            os.utime(path, (when, when))
        count += 1
    for part in parts:
        if part == "map":
            for folder in MAP_FOLDERS:
                os.makedirs(os.path.join(target, "map", folder), exist_ok=True)
    return count


def main():
    if len(sys.argv) != 2:
        sys.stderr.write("usage: profiledata.py DIR\n")
        return 2
    print("wrote %d files under %s" % (write(sys.argv[1]), sys.argv[1]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
