// The application profiles and vendor services spoken besides plain file transfer:
// phonebook and message access, image push, Siemens copy/move and the Nokia PC
// Suite commands. Their byte formats, and the client operations that send them.
#include "obex/obex_profiles.h"

#include "obex/obex_client_impl.h"

const std::vector<uint8_t> AppParams_VCard = {
    0x07, 0x01, 0x00,                                          // Format: vCard 2.1
    0x06, 0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // Filter: every attribute
};
const std::vector<uint8_t> AppParams_MessageListing = {
    0x14, 0x01, 0x01,   // Charset: UTF-8
};
const std::vector<uint8_t> AppParams_MessageGet = {
    0x14, 0x01, 0x01,   // Charset: UTF-8
    0x0A, 0x01, 0x01,   // Attachment: on
};
const std::vector<uint8_t> AppParams_MessageUpload = {
    0x14, 0x01, 0x01,   // Charset: UTF-8
    0x0B, 0x01, 0x00,   // Transparent: off (the phone keeps a copy in "sent")
    0x0C, 0x01, 0x01,   // Retry: on
};

std::vector<uint8_t> MessageStatusParams(uint8_t indicator, uint8_t value) {
    return {0x17, 0x01, indicator, 0x18, 0x01, value};
}

std::string BuildBMessage(const TBMessage& message) {
    static const char* const kTypes[] = {"SMS_GSM", "SMS_CDMA", "MMS", "EMAIL"};
    // A type the phone would file under another kind of message is not guessed at.
    if (message.Type >= sizeof kTypes / sizeof kTypes[0]) return std::string();

    // LENGTH counts the message envelope around the text as well: "BEGIN:MSG" CR LF
    // before it, CR LF "END:MSG" CR LF after it: 11 + 11 bytes.
    const size_t length = message.TextUtf8.size() + 22;
    std::string text = "BEGIN:BMSG\r\nVERSION:1.0\r\nSTATUS:";
    text += message.Read ? "READ" : "UNREAD";
    text += "\r\nTYPE:";
    text += kTypes[message.Type];
    text += "\r\nBEGIN:BENV\r\nBEGIN:VCARD\r\nVERSION:2.1\r\nN:";
    text += message.RecipientName;
    text += "\r\nTEL:";
    text += message.RecipientAddress;
    text += "\r\nEND:VCARD\r\nBEGIN:BBODY\r\nCHARSET:UTF-8\r\nLENGTH:";
    text += std::to_string(length);
    text += "\r\nBEGIN:MSG\r\n";
    text += message.TextUtf8;
    text += "\r\nEND:MSG\r\nEND:BBODY\r\nEND:BENV\r\nEND:BMSG\r\n";
    return text;
}

bool BuildNokiaConfigCommand(const std::string& installPathUtf8, std::vector<uint8_t>& body) {
    // The path is a WBXML opaque string: its length is a multi-byte integer, seven
    // bits a byte, high groups first with the top bit set. Paths up to 127 bytes
    // take the single byte PC Suite always sent; a longer one written as one byte
    // would read as the start of a longer number and corrupt the command.
    constexpr size_t kMaxPathBytes = 254;
    static const uint8_t kPrefix[] = {0x02, 0x81, 0x0F, 0x6A, 0x00, 0x4B, 0x53, 0x5C, 0x64, 0xC3};
    static const uint8_t kSuffix[] = {0x01, 0x1D, 0x01, 0x01, 0x01};
    body.clear();
    if (installPathUtf8.size() > kMaxPathBytes) return false;
    body.assign(std::begin(kPrefix), std::end(kPrefix));
    const size_t length = installPathUtf8.size();
    if (length > 0x7F) body.push_back(static_cast<uint8_t>(0x80 | (length >> 7)));
    body.push_back(static_cast<uint8_t>(length & 0x7F));
    body.insert(body.end(), installPathUtf8.begin(), installPathUtf8.end());
    body.insert(body.end(), std::begin(kSuffix), std::end(kSuffix));
    return true;
}

namespace {

// PC Suite answers a backup-mode change only once the phone has closed or
// reopened its applications, which takes far longer than an ordinary request.
constexpr uint32_t kNokiaBackupAnswerWait = 60000;

const char kNokiaCommandType[] = "application/vnd.nokia.pcd";
const char kNokiaConfigType[] = "application/vnd.nokia.conml+wbxml";

std::u16string WithSlashes(std::u16string path) {
    for (char16_t& ch : path) {
        if (ch == u'\\') ch = u'/';
    }
    return path;
}

// Phonebook objects are named from the root ("telecom/pb.vcf", "SIM1/telecom/ich.vcf")
// whatever folder the server is in; the tracked path is "\"-joined.
std::u16string PhonebookObjectName(const std::u16string& currentPath, const std::u16string& objectName) {
    if (currentPath.empty()) return objectName;
    return WithSlashes(currentPath) + u'/' + objectName;
}

// The Siemens service takes absolute, "/"-separated paths.
std::u16string SiemensAbsolutePath(const std::u16string& currentPath, const std::u16string& name,
                                   bool mayBeAbsolute) {
    if (mayBeAbsolute && !name.empty() && (name[0] == u'/' || name[0] == u'\\')) return WithSlashes(name);
    std::u16string path = u"/";
    if (!currentPath.empty()) path += currentPath + u'/';
    path += name;
    return WithSlashes(path);
}

void AppendUtf16BE(std::vector<uint8_t>& out, const std::u16string& text) {
    for (char16_t ch : text) {
        out.push_back(static_cast<uint8_t>(ch >> 8));
        out.push_back(static_cast<uint8_t>(ch));
    }
}

void AppendParams(TPacketWriter& w, const std::vector<uint8_t>& params) {
    AppendByteSeqHeader(w, OBEXHeader_AppParameters, params.data(), static_cast<int>(params.size()));
}

}  // namespace

// ---------------------------------------------------------------------------
// TOBEXClient::Impl: the requests

OBEXResult TOBEXClient::Impl::ExchangeCommand(TPacketWriter& w) {
    const int length = FinishPacket(w);
    if (length < 0) return length;
    const int received = Exchange(length);
    return received > 0 ? Code() : OBEXResult_TransportFailed;
}

OBEXResult TOBEXClient::Impl::DoProfileGetToFile(const std::string& type, const std::u16string& name,
                                                 const std::u16string& localPath) {
    return DownloadToFile(localPath, nullptr, [&](TOBEXStream& file, TOBEXObjectInfo* info) {
        TPacketWriter w(request.data(), RequestCapacity());
        BeginPacket(w, OBEXOp_GetFinal);
        AppendConnectionId(w);
        AppendTextHeader(w, OBEXHeader_Type, type, true);
        AppendUnicodeHeader(w, OBEXHeader_Name, name);
        AppendParams(w, AppParams_VCard);
        AppendWho(w);
        const int length = FinishPacket(w);
        if (length < 0) return OBEXResult(length);
        return ReceiveObject(length, file, nullptr, info);
    });
}

OBEXResult TOBEXClient::Impl::DoGetMessage(const std::u16string& handle, TOBEXStream& stream,
                                           const TOBEXProgressCallback& callback, TOBEXObjectInfo* info) {
    TPacketWriter w(request.data(), RequestCapacity());
    BeginPacket(w, OBEXOp_GetFinal);
    AppendConnectionId(w);
    AppendUnicodeHeader(w, OBEXHeader_Name, handle);
    AppendTextHeader(w, OBEXHeader_Type, "x-bt/message", true);
    AppendWho(w);
    AppendParams(w, AppParams_MessageGet);
    const int length = FinishPacket(w);
    if (length < 0) return length;
    // A 0xC1 leaves its challenge readable (Realm, options); the message is not asked
    // for again with credentials.
    return ReceiveObject(length, stream, callback, info);
}

OBEXResult TOBEXClient::Impl::DoSetMessageStatus(const std::u16string& handle, uint8_t indicator,
                                                 uint8_t value) {
    TPacketWriter w(request.data(), RequestCapacity());
    BeginPacket(w, OBEXOp_PutFinal);
    AppendConnectionId(w);
    AppendUnicodeHeader(w, OBEXHeader_Name, handle);
    AppendTextHeader(w, OBEXHeader_Type, "x-bt/messageStatus", true);
    AppendWho(w);
    AppendParams(w, MessageStatusParams(indicator, value));
    // A PUT without a body is a delete to many phones: the status change carries one
    // filler byte.
    const uint8_t filler = 0x30;
    AppendByteSeqHeader(w, OBEXHeader_EndOfBody, &filler, 1);
    return ExchangeCommand(w);
}

OBEXResult TOBEXClient::Impl::DoPushMessage(const std::string& bMessage,
                                            const TOBEXProgressCallback& callback) {
    if (bMessage.empty()) {
        DebugOutput("PushMessage: no message object to send");
        return OBEXResult_InvalidParameter;
    }
    TMemoryStream stream;
    if (!stream.Write(reinterpret_cast<const uint8_t*>(bMessage.data()),
                      static_cast<int32_t>(bMessage.size())))
        return OBEXResult_InvalidParameter;
    TOBEXObjectInfo info;
    info.Type = "x-bt/message";
    // The phone names the message itself (it answers with the new handle).
    return DoPutStream(stream, &info, AppParams_MessageUpload, callback, std::u16string());
}

OBEXResult TOBEXClient::Impl::DoSiemensCommand(const char* command, const std::u16string& source,
                                               const std::u16string& destination) {
    const std::u16string from = SiemensAbsolutePath(c.currentPath_, source, false);
    const std::u16string to = SiemensAbsolutePath(c.currentPath_, destination, true);
    // Each path's byte count travels in a single byte.
    if (from.size() > SiemensMaxPathChars || to.size() > SiemensMaxPathChars) {
        DebugOutput("Siemens copy/move: a path is longer than " +
                    Decimal(static_cast<uint32_t>(SiemensMaxPathChars)) + " characters");
        return OBEXResult_InvalidName;
    }
    std::vector<uint8_t> params;
    params.reserve(10 + 2 * (from.size() + to.size()));
    params.push_back(0x34);
    params.push_back(0x04);
    for (int i = 0; i < 4; ++i) params.push_back(static_cast<uint8_t>(command[i]));
    params.push_back(0x35);
    params.push_back(static_cast<uint8_t>(2 * from.size()));
    AppendUtf16BE(params, from);
    params.push_back(0x36);
    params.push_back(static_cast<uint8_t>(2 * to.size()));
    AppendUtf16BE(params, to);

    TPacketWriter w(request.data(), RequestCapacity());
    BeginPacket(w, OBEXOp_PutFinal);
    AppendConnectionId(w);
    AppendParams(w, params);
    AppendWho(w);
    return ExchangeCommand(w);
}

OBEXResult TOBEXClient::Impl::DoNokiaBackupMode(bool on) {
    TPacketWriter w(request.data(), RequestCapacity());
    BeginPacket(w, OBEXOp_PutFinal);
    AppendConnectionId(w);
    AppendTextHeader(w, OBEXHeader_Type, kNokiaCommandType, true);
    AppendUnicodeHeader(w, OBEXHeader_Description, on ? u":52" : u":51");
    AppendWho(w);
    const int length = FinishPacket(w);
    if (length < 0) return length;

    // Not Exchange: the answer has its own wait, longer than the connection's, and a
    // request that was not sent answers 0 while a missing answer answers -1.
    TOBEXTransportBase* t = c.transport_.get();
    if (t == nullptr || (needConnected && !c.connected_)) return OBEXResult_TransportFailed;
    Activity(0);
    const int32_t sent = t->SendData(request.data(), length);
    Activity(1);
    if (sent <= 0) return OBEXResult_TransportFailed;
    // Sent: an answer that came before a loss of the link is still read.
    Activity(2);
    const int32_t received = t->ReceiveResponseTimed(response.data(), kNokiaBackupAnswerWait);
    Activity(3);
    if (received <= 0) {
        DebugOutput("Nokia backup mode: no answer within 60 seconds");
        return OBEXResult_ConnectionError;
    }
    return Code();
}

OBEXResult TOBEXClient::Impl::DoNokiaInstallSeries40(const std::u16string& fileName) {
    TPacketWriter w(request.data(), RequestCapacity());
    BeginPacket(w, OBEXOp_PutFinal);
    AppendConnectionId(w);
    AppendTextHeader(w, OBEXHeader_Type, kNokiaCommandType, true);
    AppendUnicodeHeader(w, OBEXHeader_Description, u":42" + fileName);
    AppendWho(w);
    return ExchangeCommand(w);
}

OBEXResult TOBEXClient::Impl::DoNokiaInstallConfiguration(const std::u16string& phoneFolder,
                                                          const std::u16string& fileName) {
    std::vector<uint8_t> body;
    if (!BuildNokiaConfigCommand(Utf16ToUtf8(phoneFolder + u'\\' + fileName), body)) {
        DebugOutput("Nokia installation: the path is longer than 254 bytes");
        return OBEXResult_InvalidName;
    }
    TPacketWriter w(request.data(), RequestCapacity());
    BeginPacket(w, OBEXOp_PutFinal);
    AppendConnectionId(w);
    AppendLength(w, static_cast<uint32_t>(body.size()));
    AppendTextHeader(w, OBEXHeader_Type, kNokiaConfigType, true);
    AppendWho(w);
    AppendByteSeqHeader(w, OBEXHeader_EndOfBody, body.data(), static_cast<int>(body.size()));
    return ExchangeCommand(w);
}

// ---------------------------------------------------------------------------
// TOBEXClient: profile operations

OBEXResult TOBEXClient::GetVCardToFile(const std::u16string& handle, const std::u16string& localPath) {
    return impl_->Run("GetVCardToFile", true,
                      [&] { return impl_->DoProfileGetToFile("x-bt/vcard", handle, localPath); });
}

OBEXResult TOBEXClient::GetPhonebookToFile(const std::u16string& objectName,
                                           const std::u16string& localPath) {
    return impl_->Run("GetPhonebookToFile", true, [&] {
        return impl_->DoProfileGetToFile("x-bt/phonebook", PhonebookObjectName(currentPath_, objectName),
                                         localPath);
    });
}

OBEXResult TOBEXClient::GetMessageToFile(const std::u16string& handle, const std::u16string& localPath,
                                         const TOBEXProgressCallback& progress) {
    return impl_->Run("GetMessageToFile", true, [&] {
        return impl_->DownloadToFile(localPath, nullptr, [&](TOBEXStream& file, TOBEXObjectInfo* info) {
            return impl_->DoGetMessage(handle, file, progress, info);
        });
    });
}

OBEXResult TOBEXClient::GetMessageToStream(const std::u16string& handle, TOBEXStream& stream,
                                           const TOBEXProgressCallback& progress) {
    return impl_->Run("GetMessageToStream", true,
                      [&] { return impl_->DoGetMessage(handle, stream, progress, nullptr); });
}

OBEXResult TOBEXClient::SetMessageStatus(const std::u16string& handle, uint8_t indicator, uint8_t value) {
    return impl_->Run("SetMessageStatus", true,
                      [&] { return impl_->DoSetMessageStatus(handle, indicator, value); });
}

OBEXResult TOBEXClient::PushMessage(const std::string& bMessage, const TOBEXProgressCallback& progress) {
    return impl_->Run("PushMessage", true, [&] { return impl_->DoPushMessage(bMessage, progress); });
}

OBEXResult TOBEXClient::PushImage(const std::u16string& localPath, const std::u16string& name,
                                  const TOBEXProgressCallback& progress) {
    return impl_->Run("PushImage", true, [&] {
        TOBEXObjectInfo info;
        info.Type = "x-bt/img-img";
        return impl_->DoPutFile(localPath, name, progress, &info);
    });
}

OBEXResult TOBEXClient::SiemensCopy(const std::u16string& source, const std::u16string& destination) {
    return impl_->Run("SiemensCopy", true,
                      [&] { return impl_->DoSiemensCommand("copy", source, destination); });
}

OBEXResult TOBEXClient::SiemensMove(const std::u16string& source, const std::u16string& destination) {
    return impl_->Run("SiemensMove", true,
                      [&] { return impl_->DoSiemensCommand("move", source, destination); });
}

OBEXResult TOBEXClient::NokiaBackupMode(bool on) {
    return impl_->Run("NokiaBackupMode", true, [&] { return impl_->DoNokiaBackupMode(on); });
}

OBEXResult TOBEXClient::NokiaInstallSeries40(const std::u16string& fileName) {
    return impl_->Run("NokiaInstallSeries40", true, [&] { return impl_->DoNokiaInstallSeries40(fileName); });
}

OBEXResult TOBEXClient::NokiaInstallConfiguration(const std::u16string& phoneFolder,
                                                  const std::u16string& fileName) {
    return impl_->Run("NokiaInstallConfiguration", true,
                      [&] { return impl_->DoNokiaInstallConfiguration(phoneFolder, fileName); });
}
