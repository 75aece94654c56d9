/*
 * Keeps one process-wide table of mail places and builds whole envelopes from list rows. A row
 * stores only the index MailPlaceIndex gave it, and MailPlaceAt turns that back into address, path
 * and shown name. Both take the same mutex, so a lookup never meets a table that is just growing.
 */
#include "client/ui/mailview/MailRow.h"

#include <deque>
#include <mutex>

namespace {

std::mutex g_placesLock;

// A deque: entries never move as it grows.
std::deque<MailPlace>& Places()
{
    // Starts with one empty entry, so index 0, which a default row carries, is valid from the
    // beginning.
    static std::deque<MailPlace> places(1);
    return places;
}

} // namespace

uint32_t MailPlaceIndex(const std::wstring& address, const std::wstring& path, const std::wstring& shownName)
{
    std::lock_guard<std::mutex> lock(g_placesLock);
    std::deque<MailPlace>& places = Places();
    // Few entries: one for each folder shown since the start.
    for (size_t i = places.size(); i-- > 0;) {
        const MailPlace& p = places[i];
        if (p.address == address && p.path == path && p.shownName == shownName)
            return static_cast<uint32_t>(i);
    }
    places.push_back(MailPlace{address, path, shownName});
    return static_cast<uint32_t>(places.size() - 1);
}

const MailPlace& MailPlaceAt(uint32_t index)
{
    std::lock_guard<std::mutex> lock(g_placesLock);
    std::deque<MailPlace>& places = Places();
    // The reference outlives the lock because entries are neither moved nor changed. An index past
    // the end yields the empty place.
    return index < places.size() ? places[index] : places.front();
}

MailRow::MailRow(const MailEnvelope& mail)
    : HeldMail(mail), m_place(MailPlaceIndex(mail.mAccountAddress, mail.mFolderPath, mail.mFolderDisplayName))
{
}

MailEnvelope MailRow::Envelope() const
{
    const MailPlace& place = Place();
    MailEnvelope mail;
    Get(mail, place.address, place.path);
    mail.mFolderDisplayName = place.shownName;
    return mail;
}

std::vector<MailEnvelope> MailRowEnvelopes(const std::vector<MailRow>& rows)
{
    std::vector<MailEnvelope> mails;
    mails.reserve(rows.size());
    for (const MailRow& row : rows)
        mails.push_back(row.Envelope());
    return mails;
}
