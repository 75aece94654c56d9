/*
 * Reads an HTML text part as vmime does, but first works out which embedded parts the HTML names,
 * so that the library is asked about those alone. The parse method extracts the HTML, candidates
 * are gathered from the message tree, and their ids and locations are tested against the text in
 * bulk. Each hit then goes to the base class in a tiny message of its own. Text, charset and plain
 * text are set last, because the base class calls set them too. The reader takes effect once it is
 * registered in the library's shared factory, so registration has to come before the messages are
 * read.
 */
#include "client/message/HtmlPartReader.h"

#include <vmime/bodyPart.hpp>
#include <vmime/contentTypeField.hpp>
#include <vmime/emptyContentHandler.hpp>
#include <vmime/messageId.hpp>
#include <vmime/stringContentHandler.hpp>
#include <vmime/text.hpp>
#include <vmime/textPartFactory.hpp>
#include <vmime/utility/outputStreamStringAdapter.hpp>

#include <map>
#include <strings.h>
#include <utility>
#include <mutex>
#include <random>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

ContentFields::ContentFields(const vmime::bodyPart& part)
{
    // Type and disposition need flags of their own: the cast can give null, and a null first field
    // must still keep a later one of the same name from taking its place. For id and location the
    // pointer itself serves as the flag, since no cast is involved.
    bool typeSeen = false, dispositionSeen = false;
    const auto header = part.getHeader();
    for (size_t i = 0; i < header->getFieldCount(); ++i) {
        const auto field = header->getFieldAt(i);
        const std::string& name = field->getName();
        // The shortest name of interest, "Content-ID", has 10 characters, so anything shorter is
        // dropped before the comparison.
        if (name.size() < 10 || strncasecmp(name.c_str(), "Content-", 8) != 0)
            continue;
        const char* rest = name.c_str() + 8;
        if (strcasecmp(rest, "Type") == 0) {
            if (!std::exchange(typeSeen, true))
                type = vmime::dynamicCast<const vmime::contentTypeField>(field);
        } else if (strcasecmp(rest, "Disposition") == 0) {
            if (!std::exchange(dispositionSeen, true))
                disposition = vmime::dynamicCast<const vmime::contentDispositionField>(field);
        } else if (strcasecmp(rest, "ID") == 0) {
            if (!id)
                id = field;
        } else if (strcasecmp(rest, "Location") == 0) {
            if (!location)
                location = field;
        }
    }
}

namespace {

using PartPtr = vmime::shared_ptr<const vmime::bodyPart>;

// Parts with a Content-ID and parts with a Content-Location, depth first,
// in the order the library collects them, each with its first such field.
using NamedPart = std::pair<PartPtr, vmime::shared_ptr<const vmime::headerField>>;
void CollectEmbedded(const vmime::bodyPart& part, std::vector<NamedPart>& byId, std::vector<NamedPart>& byLocation)
{
    // The part passed in is not tested itself, only its descendants. A part carrying both fields
    // lands in both lists, and a parent comes before its children.
    auto body = part.getBody();
    for (size_t i = 0; i < body->getPartCount(); ++i) {
        PartPtr p = body->getPartAt(i);
        const ContentFields fields(*p);
        if (fields.id)
            byId.emplace_back(p, fields.id);
        if (fields.location)
            byLocation.emplace_back(p, fields.location);
        CollectEmbedded(*p, byId, byLocation);
    }
}

// For each id, whether it stands right after a "cid:" or "CID:" in data.
std::vector<bool> FollowCidMarker(const std::string& data, const std::vector<std::string>& ids)
{
    // Positions just behind each marker. Only the two spellings listed count, so "Cid:" is not a
    // marker.
    std::vector<size_t> starts;
    for (const char* marker : {"cid:", "CID:"})
        for (size_t at = data.find(marker); at != std::string::npos; at = data.find(marker, at + 1))
            starts.push_back(at + 4);
    // Ids are grouped by length, so each marker costs one substring per distinct length and not
    // one per id. The views point into data, which must stay unchanged while they are in use.
    std::map<size_t, std::unordered_set<std::string_view>> seen;
    for (const std::string& id : ids)
        seen[id.size()];
    const std::string_view all(data);
    // With data "cid:a@b" the start is 4. An id of length 3 is compared with "a@b", one of length
    // 2 with "a@", so an id that is only a prefix of the text also counts, as it would in a plain
    // search for "cid:" plus the id.
    for (auto& [length, texts] : seen)
        for (size_t start : starts)
            if (start + length <= all.size())
                texts.insert(all.substr(start, length));
    std::vector<bool> found(ids.size());
    for (size_t i = 0; i < ids.size(); ++i)
        found[i] = seen[ids[i].size()].count(ids[i]) > 0;
    return found;
}

// For each text, whether it occurs anywhere in data: one rolling hash pass
// per distinct length, modulo a Mersenne prime with a random base, every
// hash match checked by comparison.
std::vector<bool> OccurAnywhere(const std::string& data, const std::vector<std::string>& texts)
{
    constexpr uint64_t kPrime = (uint64_t(1) << 61) - 1;
    // Multiplies modulo 2^61 - 1. As 2^61 leaves remainder 1, the bits above the lowest 61 can
    // simply be added to them. With both factors below the prime the sum stays under twice the
    // prime, so one subtraction is enough.
    auto mul = [](uint64_t a, uint64_t b) {
        const unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
        uint64_t r = static_cast<uint64_t>(p & kPrime) + static_cast<uint64_t>(p >> 61);
        return r >= kPrime ? r - kPrime : r;
    };
    // The offset of 256 keeps the base above every byte value. It is drawn once per process, and
    // texts and windows must be hashed with the same base to be comparable.
    static const uint64_t base = std::random_device{}() % (kPrime - 256) + 256;
    auto hashOf = [&](std::string_view s) {
        uint64_t h = 0;
        // Bytes are taken as unsigned here and in the rolling step below. If the two differed,
        // non-ASCII text would get hashes that never match.
        for (unsigned char c : s)
            h = (mul(h, base) + c) % kPrime;
        return h;
    };
    std::vector<bool> found(texts.size());
    // A multimap, because equal texts, or different ones with the same hash, share a key and each
    // index needs its own answer.
    std::map<size_t, std::unordered_multimap<uint64_t, size_t>> wanted;
    for (size_t i = 0; i < texts.size(); ++i) {
        // An empty text occurs in any string, and a window of length zero could not be rolled.
        if (texts[i].empty())
            found[i] = true;
        else
            wanted[texts[i].size()].emplace(hashOf(texts[i]), i);
    }
    const std::string_view all(data);
    for (const auto& [length, table] : wanted) {
        if (length > all.size())
            continue;
        // The weight of the window's oldest byte, needed to take it out again: base squared for a
        // length of 3.
        uint64_t top = 1; // base^(length-1)
        for (size_t k = 1; k < length; ++k)
            top = mul(top, base);
        uint64_t h = hashOf(all.substr(0, length));
        // The end is checked after the comparison so that the last window is tested too. For 4
        // bytes of data and length 2, the windows start at 0, 1 and 2.
        for (size_t at = 0;; ++at) {
            auto [from, to] = table.equal_range(h);
            for (auto it = from; it != to; ++it)
                if (!found[it->second] && all.substr(at, length) == texts[it->second])
                    found[it->second] = true;
            if (at + length >= all.size())
                break;
            // Rolling "ab" to "bc" with base B: 97B+98 loses 97B, and the remaining 98 becomes
            // 98B+99. Adding the prime before subtracting keeps the unsigned value from wrapping
            // below zero.
            const uint64_t out = mul(static_cast<unsigned char>(all[at]), top);
            h = (h + kPrime - out) % kPrime;
            h = (mul(h, base) + static_cast<unsigned char>(all[at + length])) % kPrime;
        }
    }
    return found;
}

bool IsType(const vmime::bodyPart& part, const std::string& type, const std::string& subType)
{
    auto field = part.getHeader()->findField(vmime::fields::CONTENT_TYPE);
    if (!field)
        return false;
    auto value = field->getValue<vmime::mediaType>();
    // The value is null when the field holds something other than a media type; that counts as no
    // match, like a missing field.
    return value && value->getType() == type && value->getSubType() == subType;
}

// The library's plain-text alternative: the first "text/plain" part of the
// nearest "multipart/alternative" holding the HTML part (or the
// "multipart/related" around it). False when that part has none.
bool FindPlainText(const vmime::bodyPart& part, const vmime::bodyPart& parent, const vmime::bodyPart& textPart,
                   vmime::shared_ptr<const vmime::contentHandler>& plain)
{
    auto body = part.getBody();
    if (IsType(part, vmime::mediaTypes::MULTIPART, vmime::mediaTypes::MULTIPART_ALTERNATIVE)) {
        // Children are compared by address, so parent and textPart must be the very objects in the
        // message tree, not copies.
        bool bHolds = false;
        for (size_t i = 0; i < body->getPartCount(); ++i) {
            const vmime::bodyPart* p = body->getPartAt(i).get();
            bHolds = bHolds || p == &parent || p == &textPart;
        }
        if (bHolds) {
            for (size_t i = 0; i < body->getPartCount(); ++i) {
                auto p = body->getPartAt(i);
                if (IsType(*p, vmime::mediaTypes::TEXT, vmime::mediaTypes::TEXT_PLAIN)) {
                    plain = p->getBody()->getContents();
                    return true;
                }
            }
            // Ends the search below this part only; the caller's loop still goes on to its
            // siblings.
            return false;
        }
    }
    for (size_t i = 0; i < body->getPartCount(); ++i)
        if (FindPlainText(*body->getPartAt(i), parent, textPart, plain))
            return true;
    return false;
}

// A part holding only what the library reads of an embedded part: its type,
// transfer encoding, the one naming field and the contents.
vmime::shared_ptr<vmime::bodyPart> EmbeddedCopy(const vmime::bodyPart& part, const std::string& namingField)
{
    auto copy = vmime::make_shared<vmime::bodyPart>();
    for (const std::string& name :
         {std::string(vmime::fields::CONTENT_TYPE), std::string(vmime::fields::CONTENT_TRANSFER_ENCODING), namingField})
        if (auto field = part.getHeader()->findField(name))
            copy->getHeader()->appendField(vmime::clone(field));
    // The fields are cloned, while the contents handler is handed over as it is, so large image
    // data is not extracted here.
    copy->getBody()->setContents(part.getBody()->getContents());
    return copy;
}

// Deriving gives access to the factory's protected list. The member pointer has the base class's
// type, so it works on the library's own factory object, and no FactoryAccess is ever created.
struct FactoryAccess : vmime::textPartFactory
{
    static MapType& Map(vmime::textPartFactory& factory) { return factory.*(&FactoryAccess::m_map); }
    static void UseForHtml(vmime::textPartFactory& factory)
    {
        const AllocFunc make = []() -> vmime::shared_ptr<vmime::textPart> {
            return vmime::make_shared<HtmlPartReader>();
        };
        const vmime::mediaType html(vmime::mediaTypes::TEXT, vmime::mediaTypes::TEXT_HTML);
        bool bReplaced = false;
        // Existing entries are changed in place, which keeps the list's order and leaves no second
        // entry for the same type.
        for (auto& entry : Map(factory))
            if (entry.first == html) {
                entry.second = make;
                bReplaced = true;
            }
        if (!bReplaced)
            Map(factory).emplace_back(html, make);
    }
};

} // namespace

std::vector<EmbeddedReference> FindEmbeddedReferences(const vmime::bodyPart& message, const std::string& html)
{
    std::vector<NamedPart> byId, byLocation;
    CollectEmbedded(message, byId, byLocation);
    std::vector<EmbeddedReference> found;
    if (byId.empty() && byLocation.empty())
        return found;
    std::vector<vmime::shared_ptr<const vmime::messageId>> idValues;
    std::vector<std::string> ids, locations;
    for (const auto& [part, field] : byId) {
        idValues.push_back(field->getValue<vmime::messageId>());
        // An unreadable id still gets an empty placeholder, so that byId, idValues and ids share
        // one index.
        ids.push_back(idValues.back() ? idValues.back()->getId() : std::string());
    }
    std::vector<bool> locationRead;
    for (const auto& [part, field] : byLocation) {
        auto location = field->getValue<vmime::text>();
        locationRead.push_back(location != nullptr);
        locations.push_back(location ? location->getWholeBuffer() : std::string());
    }
    const std::vector<bool> idUsed = FollowCidMarker(html, ids);
    const std::vector<bool> locationUsed = OccurAnywhere(html, locations);
    // The null check is needed besides the search result, because an empty placeholder counts as
    // found as soon as any marker is present. For locations it counts as found in any text.
    for (size_t i = 0; i < byId.size(); ++i)
        if (idUsed[i] && idValues[i])
            found.push_back({byId[i].first, ids[i], true});
    for (size_t i = 0; i < byLocation.size(); ++i)
        if (locationUsed[i] && locationRead[i])
            found.push_back({byLocation[i].first, locations[i], false});
    return found;
}

void HtmlPartReader::parse(vmime::shared_ptr<const vmime::bodyPart> message,
                           vmime::shared_ptr<const vmime::bodyPart> parent,
                           vmime::shared_ptr<const vmime::bodyPart> textPart)
{
    std::string data;
    {
        vmime::utility::outputStreamStringAdapter os(data);
        textPart->getBody()->getContents()->extract(os);
    }
    // Each referenced part goes through the library's own reading, alone
    // with a text naming just it, so the objects are exactly the library's.
    for (const EmbeddedReference& reference : FindEmbeddedReferences(*message, data)) {
        const std::string field = reference.byId ? vmime::fields::CONTENT_ID : vmime::fields::CONTENT_LOCATION;
        // The holder stands in for both message and parent, with the copied part as its only
        // child.
        auto holder = vmime::make_shared<vmime::bodyPart>();
        holder->getBody()->appendPart(EmbeddedCopy(*reference.part, field));
        auto naming = vmime::make_shared<vmime::bodyPart>();
        naming->getBody()->setContents(
            vmime::make_shared<vmime::stringContentHandler>(reference.byId ? "cid:" + reference.id : reference.id));
        // The base class adds the embedded object, but it also takes text, charset and plain text
        // from the naming part, so the setters below must follow this loop.
        vmime::htmlTextPart::parse(holder, holder, naming);
    }

    // Then the text, charset and plain text as the library sets them.
    setText(textPart->getBody()->getContents()->clone());
    auto type = textPart->getHeader()->findField<vmime::contentTypeField>(vmime::fields::CONTENT_TYPE);
    setCharset(type && type->hasCharset() ? type->getCharset() : vmime::charset());
    vmime::shared_ptr<const vmime::contentHandler> plain;
    // The handler found belongs to the message, hence the clone. Without a plain-text part an
    // empty handler is set, so that nothing is left over from the calls above.
    if (FindPlainText(*message, *parent, *textPart, plain))
        setPlainText(plain->clone());
    else
        setPlainText(vmime::make_shared<vmime::emptyContentHandler>());
}

void UseHtmlPartReader()
{
    // The factory is one shared object, so the change is made once per process, even when several
    // threads call this at the same time.
    static std::once_flag once;
    std::call_once(once, [] { FactoryAccess::UseForHtml(*vmime::textPartFactory::getInstance()); });
}
