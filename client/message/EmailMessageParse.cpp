// Parsing a raw message into the mail record, its body text and the files
// of its cache folder.
#include "client/message/HtmlPartReader.h"
#include "client/message/CacheFiles.h"
#include "client/message/EmailMessage.h"
#include "client/message/MessageText.h"
#include "client/message/MediaTypeTable.h"
#include "client/message/MimeLimits.h"
#include "client/message/EmailHeaderReader.h"
#include "common/FolderTree.h"
#include "common/MailCache.h"
#include "common/PathHelpers.h"
#include "common/StringConversion.h"
#include "common/StringUtil.h"

#include <vmime/attachment.hpp>
#include <vmime/bodyPartAttachment.hpp>
#include <vmime/generatedMessageAttachment.hpp>
#include <vmime/contentDispositionField.hpp>
#include <vmime/contentTypeField.hpp>
#include <vmime/exception.hpp>
#include <vmime/htmlTextPart.hpp>
#include <vmime/messageId.hpp>
#include <vmime/streamContentHandler.hpp>
#include <vmime/stringContentHandler.hpp>
#include <vmime/utility/encoder/encoderFactory.hpp>
#include <vmime/utility/outputStreamStringAdapter.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <cwctype>
#include <map>
#include <optional>
#include <strings.h>
#include <unordered_set>
#include <utility>

namespace {

// Base64 decoded as the library's decoder does it, straight from the bytes
// instead of through its streams: blanks (space, tab, CR, LF) are skipped,
// groups of four characters give three bytes, a last group short of four
// gives none, a "=" among the first two of a group ends the data, and one
// in the third or fourth ends it after one or two bytes. A character outside
// the alphabet counts as all ones.
std::string Base64Decode(std::string_view text)
{
    static const auto values = [] {
        std::array<unsigned char, 256> table;
        table.fill(0xff);
        const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i)
            table[static_cast<unsigned char>(alphabet[i])] = static_cast<unsigned char>(i);
        return table;
    }();
    std::string out;
    out.reserve(text.size() / 4 * 3 + 3);
    size_t at = 0;
    while (at < text.size()) {
        unsigned char group[4] = {'=', '=', '=', '='};
        int count = 0;
        while (count < 4 && at < text.size()) {
            const unsigned char c = static_cast<unsigned char>(text[at++]);
            if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
                group[count++] = c;
        }
        if (count < 4 || group[0] == '=' || group[1] == '=')
            break;
        const unsigned v0 = values[group[0]], v1 = values[group[1]];
        out += static_cast<char>((v0 << 2) | ((v1 & 0x30) >> 4));
        if (group[2] == '=')
            break;
        const unsigned v2 = values[group[2]];
        out += static_cast<char>(((v1 & 0x0f) << 4) | ((v2 & 0x3c) >> 2));
        if (group[3] == '=')
            break;
        out += static_cast<char>(((v2 & 0x03) << 6) | values[group[3]]);
    }
    return out;
}

// Decoded content; data under a transfer encoding the library does not
// know is taken as it stands instead of failing the whole mail. Under an
// identity encoding the decoded data are the stored bytes, and base64 is
// decoded in one pass over them: no decoder or stream needs making for
// them. With the parsed text at hand, those bytes are a view of it, given
// back as they stand; anything else is decoded into storage.
std::string_view ExtractData(const vmime::contentHandler& content, const RawContents* raw, std::string& storage)
{
    storage.clear();
    vmime::utility::outputStreamStringAdapter os(storage);
    if (content.isEncoded()) {
        const std::string& name = content.getEncoding().getName();
        const bool identity = strcasecmp(name.c_str(), "7bit") == 0 || strcasecmp(name.c_str(), "8bit") == 0 ||
                              strcasecmp(name.c_str(), "binary") == 0;
        if (identity || strcasecmp(name.c_str(), "base64") == 0) {
            std::string_view stored;
            if (const std::string_view* view = raw ? raw->Find(content) : nullptr) {
                stored = *view;
            } else {
                content.extractRaw(os);
                stored = storage;
            }
            if (identity)
                return stored;
            std::string decoded = Base64Decode(stored);
            storage.swap(decoded);
            return storage;
        }
    }
    try {
        content.extract(os);
    } catch (vmime::exceptions::no_encoder_available&) {
        storage.clear();
        content.extractRaw(os);
    }
    return storage;
}

std::string ExtractData(const vmime::contentHandler& content, const RawContents* raw = nullptr)
{
    std::string storage;
    const std::string_view data = ExtractData(content, raw, storage);
    if (data.data() != storage.data())
        return std::string(data);
    return storage;
}

// Whether the top header has a From, To or Subject line with something on
// it: a guess, made before the parse, at what the envelope will hold.
bool HeaderNamesSomeone(std::string_view raw)
{
    for (size_t at = 0; at < raw.size();) {
        size_t end = raw.find('\n', at);
        if (end == std::string_view::npos)
            end = raw.size();
        std::string_view line = raw.substr(at, end - at);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty())
            return false;
        for (std::string_view field : {"from:", "to:", "subject:"})
            if (line.size() > field.size() && strncasecmp(line.data(), field.data(), field.size()) == 0 &&
                line.find_first_not_of(" \t", field.size()) != std::string_view::npos)
                return true;
        at = end + 1;
    }
    return false;
}

std::string LowerAscii(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return text;
}

// Image references become the paths of the saved copies, in one pass over
// the body for the "cid:" ones: a run of thousands of parts must not cost
// a pass each. A "cid:" reference is replaced where it stands whole (up to
// a quote, bracket, parenthesis or blank), so that "cid:a" does not take a
// bite out of "cid:ab". A reference by location is replaced wherever it
// occurs.
void ReplaceReferences(std::string& body, const std::map<std::string, std::string>& replacements)
{
    std::map<std::string, std::string> byId;
    for (const auto& [reference, path] : replacements)
        if (reference.rfind("cid:", 0) == 0)
            byId.emplace(reference, path);
        else
            ReplaceAll(body, reference, path);
    if (byId.empty())
        return;
    std::string out;
    out.reserve(body.size());
    size_t copied = 0;
    for (size_t at = body.find("cid:"); at != std::string::npos; at = body.find("cid:", at)) {
        const size_t end = std::min(body.find_first_of("\"'<>() \t\r\n", at), body.size());
        auto it = byId.find(body.substr(at, end - at));
        if (it == byId.end()) {
            at += 4;
            continue;
        }
        out.append(body, copied, at - copied);
        out += it->second;
        copied = at = end;
    }
    out.append(body, copied, std::string::npos);
    body = std::move(out);
}


// Whether the library has an encoder of that name, without making one: the
// names it registered, compared as it compares them, in lower case.
bool KnownEncoding(const vmime::encoding& encoding)
{
    static const std::set<std::string> names = [] {
        std::set<std::string> all;
        auto factory = vmime::utility::encoder::encoderFactory::getInstance();
        for (size_t i = 0; i < factory->getEncoderCount(); ++i)
            all.insert(factory->getEncoderAt(i)->getName());
        return all;
    }();
    return names.count(LowerAscii(encoding.getName())) > 0;
}

} // namespace

RawContents::RawContents(const vmime::bodyPart& message, const std::string& parsed)
{
    Add(message, parsed);
}

void RawContents::Add(const vmime::bodyPart& part, const std::string& parsed)
{
    const auto body = part.getBody();
    if (body->getPartCount() == 0) {
        // The library gives a single part the region of the parsed text that
        // its body was read from, and the body the same bounds.
        const auto contents = body->getContents();
        const size_t offset = body->getParsedOffset(), length = body->getParsedLength();
        if (dynamic_cast<const vmime::streamContentHandler*>(contents.get()) && contents->getLength() == length &&
            offset <= parsed.size() && length <= parsed.size() - offset)
            m_views.emplace(contents.get(), std::string_view(parsed).substr(offset, length));
        return;
    }
    for (size_t i = 0; i < body->getPartCount(); ++i)
        Add(*body->getPartAt(i), parsed);
}

const std::string_view* RawContents::Find(const vmime::contentHandler& contents) const
{
    auto it = m_views.find(&contents);
    return it == m_views.end() ? nullptr : &it->second;
}

void MakeUnknownEncodingsOpaque(vmime::bodyPart& part)
{
    auto body = part.getBody();
    auto contents = body->getContents();
    if (contents && contents->isEncoded() && !KnownEncoding(contents->getEncoding())) {
        try {
            contents->getEncoding().getEncoder();
        } catch (vmime::exceptions::no_encoder_available&) {
            std::string data;
            vmime::utility::outputStreamStringAdapter os(data);
            contents->extractRaw(os);
            body->setContents(vmime::make_shared<vmime::stringContentHandler>(
                data, vmime::encoding(vmime::encodingTypes::BINARY)));
        }
    }
    for (size_t i = 0; i < body->getPartCount(); ++i)
        MakeUnknownEncodingsOpaque(*body->getPartAt(i));
}

std::unique_ptr<vmime::messageParser> MakeMessageParser(vmime::shared_ptr<const vmime::message> message)
{
    UseHtmlPartReader();
    try {
        return std::make_unique<vmime::messageParser>(message);
    } catch (vmime::exceptions::no_factory_available&) {
        auto copy = vmime::make_shared<vmime::message>();
        copy->copyFrom(*message);
        auto field = copy->getHeader()->findField<vmime::contentTypeField>(vmime::fields::CONTENT_TYPE);
        if (field)
            field->setValue(vmime::mediaType(vmime::mediaTypes::APPLICATION,
                                             vmime::mediaTypes::APPLICATION_OCTET_STREAM));
        return std::make_unique<vmime::messageParser>(copy);
    }
}

namespace {

// The message parser copies the top header's sender, recipients and
// subject, which nobody here reads, and each of its look-ups lowercases the
// name of every field it passes. It is shown only the content fields of the
// top header (all it reads of that header for the search) and the first
// "Received" and "Date": without a date it asks for the local time, which
// reads the time zone file each time. The whole header is back before
// anything else sees the message.
std::unique_ptr<vmime::messageParser> MakeContentParser(const vmime::shared_ptr<vmime::message>& message)
{
    const auto header = message->getHeader();
    struct Restore
    {
        vmime::shared_ptr<vmime::header> header;
        std::vector<vmime::shared_ptr<vmime::headerField>> fields;
        ~Restore()
        {
            header->removeAllFields();
            for (auto& field : fields)
                header->appendField(field);
        }
    } restore{header, header->getFieldList()};
    header->removeAllFields();
    bool received = false, date = false;
    for (auto& field : restore.fields) {
        const std::string name = field->getName();
        bool* first = strcasecmp(name.c_str(), "Received") == 0 ? &received
                      : strcasecmp(name.c_str(), "Date") == 0   ? &date
                                                                 : nullptr;
        if (first ? !std::exchange(*first, true) : strncasecmp(name.c_str(), "Content-", 8) == 0)
            header->appendField(field);
    }
    return MakeMessageParser(message);
}

} // namespace

CacheNameSet InitialCacheNames(const std::wstring& mailFolder)
{
    CacheNameSet names;
    std::wstring emlPath;
    if (MakeEmlPath(mailFolder, emlPath))
        UniqueCacheFileName(WideToUtf8(GetFileNameW(emlPath)), names);
    return names;
}

std::vector<MailTextPart> MailTextPartsOf(const vmime::messageParser& parser)
{
    std::vector<MailTextPart> parts;
    for (size_t i = 0; i < parser.getTextPartCount(); ++i) {
        auto part = parser.getTextPartAt(i);
        MailTextPart text;
        text.isHtml = LowerAscii(part->getType().getSubType()) == "html";
        text.text = part->getText();
        text.charset = part->getCharset();
        auto html = vmime::dynamicCast<const vmime::htmlTextPart>(part);
        for (size_t k = 0; text.isHtml && html && k < html->getObjectCount(); ++k) {
            auto object = html->getObjectAt(k);
            text.objects.push_back(
                {object->getId(),
                 object->getReferenceType() == vmime::htmlTextPart::embeddedObject::REFERENCED_BY_ID,
                 object->getType(), object->getData()});
        }
        parts.push_back(std::move(text));
    }
    return parts;
}

namespace {

using PartPtr = vmime::shared_ptr<const vmime::bodyPart>;

// One text part as the library's text-part factory makes it; false for a
// text type the factory has no part for.
bool AddTextPart(const vmime::bodyPart& message, const vmime::bodyPart& textPart,
                 const vmime::shared_ptr<const vmime::contentTypeField>& ctf, const vmime::mediaType& type,
                 std::vector<MailTextPart>& parts, const RawContents* raw)
{
    const bool isHtml = type == vmime::mediaType(vmime::mediaTypes::TEXT, vmime::mediaTypes::TEXT_HTML);
    if (!isHtml && !(type == vmime::mediaType(vmime::mediaTypes::TEXT, vmime::mediaTypes::TEXT_PLAIN)))
        return false;
    MailTextPart part;
    part.isHtml = isHtml;
    part.part = &textPart;
    part.text = textPart.getBody()->getContents();
    part.charset = ctf && ctf->hasCharset() ? ctf->getCharset() : vmime::charset();
    if (isHtml) {
        part.html = ExtractData(*part.text, raw);
        part.decoded = true;
        for (EmbeddedReference& reference : FindEmbeddedReferences(message, part.html)) {
            const auto objectType = ContentFields(*reference.part).type;
            const auto value = objectType ? objectType->getValue<vmime::mediaType>() : nullptr;
            part.objects.push_back({std::move(reference.id), reference.byId, value ? *value : vmime::mediaType(),
                                    reference.part->getBody()->getContents()});
        }
    }
    parts.push_back(std::move(part));
    return true;
}

// The inline text parts among the children of part, then those below each
// child: the library looks through the whole tree.
void FindSubTextParts(const vmime::bodyPart& message, const vmime::bodyPart& part, std::vector<MailTextPart>& parts,
                      const RawContents* raw)
{
    const auto body = part.getBody();
    struct Text
    {
        PartPtr part;
        vmime::shared_ptr<const vmime::contentTypeField> field;
        vmime::mediaType type;
    };
    std::vector<Text> texts;
    for (size_t i = 0; i < body->getPartCount(); ++i) {
        PartPtr p = body->getPartAt(i);
        const ContentFields fields(*p);
        const auto type = fields.type ? fields.type->getValue<vmime::mediaType>() : nullptr;
        if (!type || type->getType() != vmime::mediaTypes::TEXT)
            continue;
        vmime::contentDisposition disposition;
        if (auto value = fields.disposition ? fields.disposition->getValue<vmime::contentDisposition>() : nullptr)
            disposition = *value;
        if (disposition.getName() == vmime::contentDispositionTypes::INLINE)
            texts.push_back({p, fields.type, *type});
    }
    for (const Text& text : texts)
        AddTextPart(message, *text.part, text.field, text.type, parts, raw);
    for (size_t i = 0; i < body->getPartCount(); ++i)
        FindSubTextParts(message, *body->getPartAt(i), parts, raw);
}

// The library's test of a part for an attachment (inline objects not
// counted), on the fields found in one pass.
bool IsAttachment(const vmime::bodyPart& part, const ContentFields& fields)
{
    const bool root = part.getParentPart() == nullptr;
    if (fields.disposition) {
        vmime::contentDisposition disposition;
        if (auto value = fields.disposition->getValue<vmime::contentDisposition>())
            disposition = *value;
        if (disposition.getName() != vmime::contentDispositionTypes::INLINE)
            return true;
        // Inline without an id or a location: an attachment, unless it is the mail itself.
        return !fields.id && !fields.location && !root;
    }
    vmime::mediaType type(vmime::mediaTypes::APPLICATION, vmime::mediaTypes::APPLICATION_OCTET_STREAM);
    bool named = false;
    if (fields.type) {
        if (auto value = fields.type->getValue<vmime::mediaType>())
            type = *value;
        named = fields.type->hasParameter("name");
    } else if (root) {
        return false;
    }
    if (type.getType() == vmime::mediaTypes::TEXT || type.getType() == vmime::mediaTypes::MULTIPART)
        return false;
    return named || !fields.id;
}

void FindAttachments(const PartPtr& part, AttachmentList& attachments)
{
    const ContentFields fields(*part);
    if (IsAttachment(*part, fields)) {
        // What the library's helper makes of an attachment part.
        const auto value = fields.type ? fields.type->getValue<vmime::mediaType>() : nullptr;
        if (value && *value == vmime::mediaType(vmime::mediaTypes::MESSAGE, vmime::mediaTypes::MESSAGE_RFC822))
            attachments.push_back(vmime::make_shared<vmime::generatedMessageAttachment>(part));
        else
            attachments.push_back(vmime::make_shared<vmime::bodyPartAttachment>(part));
        return;
    }
    const auto body = part->getBody();
    for (size_t i = 0; i < body->getPartCount(); ++i)
        FindAttachments(body->getPartAt(i), attachments);
}

} // namespace

AttachmentList FindMailAttachments(const vmime::shared_ptr<const vmime::message>& message)
{
    AttachmentList attachments;
    FindAttachments(message, attachments);
    return attachments;
}

bool FindMailTextParts(const vmime::shared_ptr<const vmime::message>& message, std::vector<MailTextPart>& parts,
                       const RawContents* raw)
{
    parts.clear();
    if (message->getBody()->getPartCount() > 0) {
        FindSubTextParts(*message, *message, parts, raw);
        return true;
    }
    // A single part: text of its type, or plain text without a type.
    vmime::mediaType type(vmime::mediaTypes::TEXT, vmime::mediaTypes::TEXT_PLAIN);
    const auto ctf = ContentFields(*message).type;
    if (ctf) {
        const auto value = ctf->getValue<vmime::mediaType>();
        if (!value || value->getType() != vmime::mediaTypes::TEXT)
            return true;
        type = *value;
    }
    return AddTextPart(*message, *message, ctf, type, parts, raw);
}

bool ExtractTextParts(vmime::messageParser& parser, std::vector<std::string>& contentIds,
                      const std::wstring& mailFolder, std::string& body, CacheNameSet* names)
{
    return ExtractTextParts(MailTextPartsOf(parser), contentIds, mailFolder, body, names);
}

bool ExtractTextParts(const vmime::shared_ptr<const vmime::message>& message, vmime::messageParser& parser,
                      std::vector<std::string>& contentIds, const std::wstring& mailFolder, std::string& body,
                      CacheNameSet* names)
{
    std::vector<MailTextPart> parts;
    if (!FindMailTextParts(message, parts))
        parts = MailTextPartsOf(parser);
    return ExtractTextParts(parts, contentIds, mailFolder, body, names);
}

namespace {

// The outermost multipart/alternative the part lies in, or null: all below
// it are one choice.
const vmime::bodyPart* AlternativeOf(const vmime::bodyPart* part)
{
    const vmime::bodyPart* outermost = nullptr;
    for (const vmime::bodyPart* p = part ? part->getParentPart() : nullptr; p; p = p->getParentPart()) {
        const auto type = ContentFields(*p).type;
        const auto value = type ? type->getValue<vmime::mediaType>() : nullptr;
        if (value && value->getType() == vmime::mediaTypes::MULTIPART &&
            LowerAscii(value->getSubType()) == vmime::mediaTypes::MULTIPART_ALTERNATIVE)
            outermost = p;
    }
    return outermost;
}

// The parts the body shows, in the mail's order: every inline text part,
// except that of alternatives only the HTML ones show, or the last plain one
// when none is HTML.
std::vector<const MailTextPart*> ShownTextParts(const std::vector<MailTextPart>& parts)
{
    std::vector<const MailTextPart*> shown;
    if (std::any_of(parts.begin(), parts.end(), [](const MailTextPart& p) { return !p.part; })) {
        // Without their places: the HTML parts, or the last plain one.
        for (const MailTextPart& part : parts)
            if (part.isHtml)
                shown.push_back(&part);
        if (shown.empty() && !parts.empty())
            shown.push_back(&parts.back());
        return shown;
    }
    // Each part with its alternative, in the mail's order.
    std::vector<std::pair<const MailTextPart*, const vmime::bodyPart*>> ordered;
    for (const MailTextPart& part : parts)
        ordered.emplace_back(&part, AlternativeOf(part.part));
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) {
        return a.first->part->getParsedOffset() < b.first->part->getParsedOffset();
    });
    std::map<const vmime::bodyPart*, std::vector<const MailTextPart*>> alternatives;
    for (const auto& [part, alternative] : ordered)
        if (alternative)
            alternatives[alternative].push_back(part);
    for (const auto& [part, alternative] : ordered) {
        if (!alternative) {
            shown.push_back(part);
            continue;
        }
        auto group = alternatives.find(alternative);
        if (group == alternatives.end())
            continue; // shown with its first member
        const auto& members = group->second;
        const bool html = std::any_of(members.begin(), members.end(), [](auto* m) { return m->isHtml; });
        for (const MailTextPart* member : members)
            if (member->isHtml || (!html && member == members.back()))
                shown.push_back(member);
        alternatives.erase(group);
    }
    return shown;
}

bool ExtractTextPartsTo(const std::vector<MailTextPart>& parts, std::vector<std::string>& contentIds,
                        const std::wstring& mailFolder, std::string& body, CacheNameSet* names, CacheFiles& files,
                        const RawContents* raw)
{
    CacheNameSet ownNames;
    if (!names) {
        ownNames = InitialCacheNames(mailFolder);
        names = &ownNames;
    }
    std::map<std::string, std::string> replacements;
    std::vector<std::pair<std::string, bool>> pieces; // text, whether HTML
    for (const MailTextPart* shown : ShownTextParts(parts)) {
        const MailTextPart& part = *shown;
        std::string bytes = part.decoded ? part.html : ExtractData(*part.text, raw);

        for (const MailTextPart::Object& object : part.objects) {
            std::string ext = LowerAscii(object.type.getSubType());
            const size_t question = ext.find('?');
            if (question != std::string::npos) {
                const std::string decoded = Base64Decode(ext.substr(0, question));
                const size_t dot = decoded.rfind('.');
                ext = dot == std::string::npos ? std::string() : decoded.substr(dot + 1);
            }
            const std::string& id = object.id;
            if (id == kLargeAttachIconCid || id == kLargeAnnexIconCid)
                continue;
            contentIds.push_back(id);
            const std::string reference = object.byId ? "cid:" + id : id;
            const std::string fileName = UniqueCacheFileName(SafeCacheFileName(id + "." + ext), *names);
            const std::wstring path = mailFolder + Utf8ToWide(fileName);
            replacements[reference] = WideToUtf8(path);
            std::string storage;
            const std::string_view data = ExtractData(*object.data, raw, storage);
            files.AddData(NativePath(path), data, storage);
        }
        pieces.emplace_back(DecodeToUtf8(std::move(bytes), part.charset.getName()), part.isHtml);
    }
    body.clear();
    for (auto& [text, isHtml] : pieces) {
        if (isHtml)
            ReplaceReferences(text, replacements);
        else
            text = PlainTextBodyHtml(text);
        if (&text != &pieces.front().first)
            body += kMailPartBreak;
        body += text;
    }
    return true;
}

// A name for an attachment that brings none: "attachment" and the
// extension of its type.
std::string UnnamedAttachmentName(const vmime::mediaType& type)
{
    const std::string full = LowerAscii(type.getType() + "/" + type.getSubType());
    // The table knows many rare extensions of plain text.
    std::string ext = full == "text/plain" ? "txt" : LowerAscii(type.getSubType());
    if (LookupMediaType(ext) != full) {
        ext.clear();
        for (const auto& [known, knownType] : MediaTypeTable())
            if (LowerAscii(knownType) == full) {
                ext = known;
                break;
            }
    }
    return ext.empty() ? "attachment" : "attachment." + ext;
}

bool ExtractAttachmentsTo(const AttachmentList& attachments, MailEnvelope& envelope,
                          const std::vector<std::string>& contentIds, const std::wstring& mailFolder,
                          CacheNameSet* names, CacheFiles& files, const RawContents* raw)
{
    CacheNameSet ownNames;
    if (!names) {
        ownNames = InitialCacheNames(mailFolder);
        names = &ownNames;
    }
    // Thousands of related images must not cost a walk of the list each.
    const std::unordered_set<std::string> related(contentIds.begin(), contentIds.end());
    for (const auto& attachment : attachments) {
        const vmime::word nameWord = attachment->getName();
        auto data = attachment->getData();
        if (static_cast<int32_t>(data->getLength()) < 0)
            continue;

        const std::string charsetName = LowerAscii(nameWord.getCharset().getName());
        std::string name = nameWord.getBuffer();
        if (charsetName != "utf-8" && !(charsetName == "us-ascii" && IsUtf8Text(name)))
            name = DecodeToUtf8(std::move(name), charsetName);
        if (name.empty())
            name = UnnamedAttachmentName(attachment->getType());
        name = SafeCacheFileName(name);

        if (auto header = attachment->getHeader()) {
            if (auto field = header->findField(vmime::fields::CONTENT_ID)) {
                if (auto id = vmime::dynamicCast<const vmime::messageId>(field->getValue())) {
                    const std::string text = id->getRight().empty() ? id->getLeft() : id->getId();
                    if (related.count(text))
                        continue;
                }
            }
        }

        std::string storage;
        const std::string_view bytes = ExtractData(*data, raw, storage);
        name = UniqueCacheFileName(name, *names);
        std::string native = NativePath(mailFolder + Utf8ToWide(name));
        EmailAttachItem item;
        item.strFileName = Utf8ToWide(name);
        item.strFileSize = std::to_wstring(bytes.size());
        item.strLocation = mailFolder;
        files.AddData(native, bytes, storage, true, 0400,
                  [&envelope, item = std::move(item), native](bool opened, bool) {
                      if (opened)
                          envelope.mAttachmentList.push_back(item);
                      else
                          DebugTraceA("打开文件 %s 失败，Error:%d\n", native.c_str(), errno);
                  });
    }
    return true;
}

} // namespace

std::string PlainTextBodyHtml(const std::string& text)
{
    return "<div style=\"white-space:pre-wrap;overflow-wrap:break-word\">" + HtmlEscape(text) + "</div>";
}

bool ExtractTextParts(const std::vector<MailTextPart>& parts, std::vector<std::string>& contentIds,
                      const std::wstring& mailFolder, std::string& body, CacheNameSet* names)
{
    CacheFiles files;
    return ExtractTextPartsTo(parts, contentIds, mailFolder, body, names, files, nullptr);
}

bool ExtractAttachments(vmime::messageParser& parser, MailEnvelope& envelope,
                        const std::vector<std::string>& contentIds, std::wstring mailFolder, CacheNameSet* names)
{
    return ExtractAttachments(parser.getAttachmentList(), envelope, contentIds, std::move(mailFolder), names);
}

bool ExtractAttachments(const AttachmentList& attachments, MailEnvelope& envelope,
                        const std::vector<std::string>& contentIds, std::wstring mailFolder,
                        CacheNameSet* names)
{
    CacheFiles files;
    return ExtractAttachmentsTo(attachments, envelope, contentIds, mailFolder, names, files, nullptr);
}

bool CEmailMessage::LoadEmlFile(const std::wstring& path, bool cache, const std::wstring& account,
                                const std::wstring& /*unused*/)
{
    if (!ReadFileBinary(path, m_raw))
        return false;
    return ParseRawMessage(L"", L"", m_raw, cache, account, true, L"");
}

bool CEmailMessage::ParseRawMessage(const std::wstring& existingFolder, const std::wstring& dateText,
                                    const std::string& raw, bool cache, const std::wstring& account,
                                    bool newFolder, const std::wstring& mailName)
{
    if (&raw != &m_raw)
        m_raw = raw;

    // The mail's folder paths depend on the caller alone: a new folder and
    // its .eml file are started on the folder thread before the parse, for
    // a mail whose header names someone or something, as nearly all do.
    std::wstring name = mailName;
    std::wstring monthText;
    std::wstring embeddedFolder, mailFolder;
    std::string emlPath;
    bool pathsMade = false;
    std::optional<CacheFiles> files;
    if (cache && !account.empty()) {
        if (newFolder) {
            monthText = dateText.size() >= 6 ? dateText : Utf8ToWide(CurrentMonthText());
        } else {
            std::wstring embedded, folder;
            SplitMailStorePath(existingFolder, embedded, name, folder);
            // Into the mail's own month folder again, also when the folder was lost.
            const size_t end = folder.size() - name.size() - 2; // the separator before the name
            const size_t start = folder.rfind(kPathSepW, end - 1);
            const std::wstring month =
                start == std::wstring::npos ? L"" : folder.substr(start + 1, end - start - 1);
            if (month.size() == 6 && std::all_of(month.begin(), month.end(), iswdigit))
                monthText = month;
        }
        // A server's identifier names the folder: it must stay one plain name.
        if (!name.empty())
            name = Utf8ToWide(SafeCacheFileName(WideToUtf8(name)));
        pathsMade = MailStoreFolderPaths(name, monthText, account, embeddedFolder, mailFolder);
        if (pathsMade) {
            // The folder is made when its files are written, the .eml file first.
            emlPath = NativePath(mailFolder + name + L".eml");
            files.emplace(mailFolder);
            files->AddRequired(emlPath, m_raw);
            if (newFolder && HeaderNamesSomeone(m_raw))
                files->StartAhead();
        }
    }
    // A message that cannot be read leaves no folder behind that it made.
    struct DropNewFolder
    {
        const std::wstring* folder;
        std::optional<CacheFiles>& files;
        ~DropNewFolder()
        {
            if (folder && files && files->FolderMade())
                DeleteFolderTree(folder->c_str());
        }
    } drop{newFolder ? &mailFolder : nullptr, files};

    m_message = vmime::make_shared<vmime::message>();
    // The text the library parsed, when it is not the raw message.
    std::string limited;
    const std::string* parsed = &m_raw;
    try {
        if (LimitMimeStructure(m_raw, limited))
            parsed = &limited;
        m_message->parse(*parsed);
    } catch (std::exception&) {
        // Run-together encoded words have made the library throw a standard
        // length_error: parse again with such fields mended.
        MimeLimits mend;
        mend.mendFields = true;
        if (!LimitMimeStructure(m_raw, limited, mend))
            limited = m_raw;
        parsed = &limited;
        try {
            m_message = vmime::make_shared<vmime::message>();
            m_message->parse(limited);
        } catch (std::exception&) {
            // The library also reads a header where the limits see none (a
            // multipart body without its delimiter): break up every
            // encoded-word opener of the text instead.
            ReplaceAll(limited, "=?", "=_?");
            m_message = vmime::make_shared<vmime::message>();
            m_message->parse(limited);
        }
    }
    MakeUnknownEncodingsOpaque(*m_message);
    if (!cache)
        return true;
    if (account.empty())
        return false;

    // A mail without sender, recipients and subject is refused, before its
    // folder is made unless its header said otherwise: removing a folder
    // again costs far more than making it.
    if (!CEmailHeaderReader(m_message).FillEnvelope(m_envelope))
        return false;
    if (m_envelope.mSubject.empty() && m_envelope.mFrom.empty() && m_envelope.mTo.empty())
        return false;

    if (!pathsMade) {
        DebugTraceA("生成本地缓冲区目录失败!\n");
        return false;
    }

    // The text parts and attachments the library's message parser would
    // give, without the parser's own copies of each; a mail it reads
    // another way goes through it.
    const RawContents stored(*m_message, *parsed);
    std::vector<MailTextPart> textParts;
    AttachmentList attachments;
    std::unique_ptr<vmime::messageParser> parser;
    if (FindMailTextParts(m_message, textParts, &stored)) {
        attachments = FindMailAttachments(m_message);
    } else {
        parser = MakeContentParser(m_message);
        textParts = MailTextPartsOf(*parser);
        attachments = parser->getAttachmentList();
    }
    std::vector<std::string> contentIds;
    CacheNameSet names;
    UniqueCacheFileName(WideToUtf8(name + L".eml"), names);
    m_html.clear();
    ExtractTextPartsTo(textParts, contentIds, mailFolder, m_html, &names, *files, &stored);

    m_envelope.mIsRead = true;
    m_envelope.mIsFlag = false;
    m_envelope.mSize = static_cast<int32_t>(m_raw.size());

    ExtractAttachmentsTo(attachments, m_envelope, contentIds, mailFolder, &names, *files, &stored);
    if (!files->Flush()) {
        if (files->FolderMade())
            DebugTraceA("写本地缓存文件失败：%s!\n", emlPath.c_str());
        else
            DebugTraceA("生成本地缓冲区目录失败!\n");
        return false;
    }
    ParseLargeAttachHtml(m_envelope, m_html);
    m_envelope.mSourceSaveFile = mailFolder;
    drop.folder = nullptr;
    return true;
}
