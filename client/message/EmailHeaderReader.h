// Reads the fields of a mail header that a mail record keeps, and the mail
// kind (plain, SM9-encrypted, secure envelope, both).
#pragma once

#include "records/MailRecords.h"

#include <vmime/header.hpp>
#include <vmime/mailbox.hpp>
#include <vmime/message.hpp>
#include <vmime/net/message.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// The header texts a mail record is filled from, in UTF-8, as read.
struct EnvelopeTexts
{
    std::string from, subject, to, cc, bcc;
    std::string receivedDate, date; // "yyyy-mm-dd hh:mm:ss" or empty
    std::string messageId;
    std::string priority, ibcSecMail, qelmSecurity, domainVersion, hasAttach;
    bool operator==(const EnvelopeTexts&) const = default;
};

// Fills the header fields of the record from the texts, cleaned for one line
// (CleanHeaderText); without a date the record takes the time of the read.
void FillEnvelopeFromTexts(const EnvelopeTexts& texts, MailEnvelope& envelope);

class CEmailHeaderReader
{
public:
    CEmailHeaderReader() = default;
    explicit CEmailHeaderReader(vmime::shared_ptr<const vmime::header> header) : m_header(std::move(header))
    {
    }
    // The Content-Type field kept apart, as header text: it is parsed only
    // when a raw 8-bit word needs its charset.
    CEmailHeaderReader(vmime::shared_ptr<const vmime::header> header, std::string contentType)
        : m_header(std::move(header)), m_contentType(std::move(contentType))
    {
    }
    explicit CEmailHeaderReader(vmime::shared_ptr<const vmime::message> message);
    explicit CEmailHeaderReader(vmime::shared_ptr<const vmime::net::message> message);

    std::string GetText(const std::string& field) const;
    std::string GetMessageId(const std::string& field) const;
    std::string GetMailbox(const std::string& field) const;
    std::string GetAddressList(const std::string& field) const;
    std::string GetDate(const std::string& field) const;
    std::string GetReceivedDate() const;
    // Raw 8-bit words of the name are read in rawCharset unless UTF-8.
    static std::string FormatMailbox(const vmime::mailbox& mailbox,
                                     const std::string& rawCharset = "gb18030");

    std::wstring GetTextW(const std::string& field) const;
    std::wstring GetMessageIdW() const;
    std::wstring GetFromW() const;
    std::wstring GetAddressListW(const std::string& field) const;
    std::wstring GetDateW() const;
    std::wstring GetReceivedDateW() const;
    int GetPriority() const;

    // The texts FillEnvelope fills the record from; may throw the library's errors.
    void ReadTexts(EnvelopeTexts& texts) const;
    // Fills the header fields of the record (FillEnvelopeFromTexts); false
    // after a mail-library error.
    bool FillEnvelope(MailEnvelope& envelope) const;

private:
    // A field of that value kind, converted; library errors give an empty text.
    template <class Value, class Convert>
    std::string ReadGuarded(const std::string& field, Convert convert) const;

    // The first field of that name, any letter case; the fields are indexed
    // once, since a reader asks for many (the library walks every field and
    // lowers every name on each look-up).
    vmime::shared_ptr<const vmime::headerField> Field(const std::string& name) const;

    // The charset of raw 8-bit header words: the body's, else GB18030.
    std::string RawCharset() const;
    // RawCharset, asked only when a word needs it.
    std::function<std::string()> RawCharsetSource() const;
    static std::string MailboxText(const vmime::mailbox& mailbox, const std::function<std::string()>& rawCharset);

    vmime::shared_ptr<const vmime::header> m_header;
    std::string m_contentType;
    mutable std::string m_rawCharset;
    mutable bool m_bRawCharsetRead = false;
    // Each field with the key of its name, in header order.
    mutable std::vector<std::pair<uint64_t, vmime::shared_ptr<const vmime::headerField>>> m_fields;
    mutable bool m_indexed = false;
};

// What an answer takes from the mail it answers: where answers go (RFC 5322
// 3.6.2), and the identifiers that thread it ("left@right", no brackets).
struct AnswerSource
{
    std::wstring replyTo; // address list as the record keeps one; empty without Reply-To
    std::string messageId;
    std::vector<std::string> references;
};
// Reads them from the header of a message file; false when it cannot be read.
bool ReadAnswerSource(const std::wstring& emlPath, AnswerSource& source);

// The address as the mail library writes it (local part, "@", domain).
std::string AddressText(const vmime::emailAddress& address);

// Kind from the two marks, 0 to 3.
int MailKindFromMarks(const std::string& ibcSecMail, const std::string& qelmSecurity);
// "X-Has-Attach": one character is read as a number, longer text must be "yes".
bool HasAttachFromText(const std::string& text);
