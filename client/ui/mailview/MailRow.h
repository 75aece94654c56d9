// A row of the mail list: the model's record as it is, and where the mail is
// kept as an index into one table for every row (a folder's rows share an
// entry). Texts become wide only where a row is painted or a mail acted on.
#pragma once

#include "client/engine/model/HeldMail.h"

#include <cstdint>
#include <string>
#include <vector>

struct MailPlace
{
    std::wstring address;
    std::wstring path;
    // The folder as the mailbox tree names it, in the frequent-folder group's
    // folder column; empty elsewhere.
    std::wstring shownName;
};

// The index of a place, added when new. Entries stay as they are while the
// program runs, so a reference to one stays good; 0 is the empty place.
uint32_t MailPlaceIndex(const std::wstring& address, const std::wstring& path,
                        const std::wstring& shownName = std::wstring());
const MailPlace& MailPlaceAt(uint32_t index);

class MailRow : public HeldMail
{
public:
    MailRow() = default;
    // A whole envelope in a row's place: a fetched body's, a search's match.
    MailRow(const MailEnvelope& mail);
    MailRow(const HeldMail& mail, uint32_t place) : HeldMail(mail), m_place(place) {}
    MailRow(HeldMail&& mail, uint32_t place) : HeldMail(std::move(mail)), m_place(place) {}

    // The whole mail, for opening, answering, moving and the detail window.
    MailEnvelope Envelope() const;

    uint32_t PlaceIndex() const { return m_place; }
    const MailPlace& Place() const { return MailPlaceAt(m_place); }
    const std::wstring& AccountAddress() const { return Place().address; }
    const std::wstring& FolderPath() const { return Place().path; }

    std::wstring FromText() const { return Wide(From); }
    std::wstring ToText() const { return Wide(To); }
    std::wstring SubjectText() const { return Wide(Subject); }
    std::wstring DateText() const { return Wide(CreateDate); }
    std::wstring CacheFolder() const { return Wide(SourceSaveFile); }

private:
    uint32_t m_place = 0;
};

// Every row as a whole envelope, for an action on all of them.
std::vector<MailEnvelope> MailRowEnvelopes(const std::vector<MailRow>& rows);
