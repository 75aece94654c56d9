// The texts a compose window builds without touching a control: address
// checks, the signature block and quote of an answer, the reply-to-all
// recipients, the secure-option digits of a draft and the send failure
// messages.
#pragma once

#include "client/engine/SignInfo.h"
#include "records/MailRecords.h"

#include <cstdint>
#include <string>
#include <vector>

// The block opener that marks the signature inside a body.
inline const wchar_t kSignBlockOpener[] = L"<div id=\"pemberluxsignnameid\">";
// What stands before the opener in a new block.
inline const wchar_t kSignBlockLead[] =
    L"<br/> <br/> <br/> <hr style=\"width: 210px; height: 1px;background-color:#e6e6e6;text-align:left; \" "
    L"align=\"left\"/>";

// Splits at ";" then ",", trims blanks then tabs, skips empty pieces and
// appends each piece without "@" or with fewer than three characters after it.
void CheckAddresses(const std::wstring& text, std::vector<std::wstring>& invalid);

// Each parsed address followed by ";"; empty text stays empty.
std::wstring JoinParsedAddresses(const std::wstring& text);

// HTML that may enter the editor page: sanitised, remote pictures kept as
// they were, the signature block's id kept.
std::string SanitizeForEditor(const std::string& utf8Html);
std::wstring SanitizeForEditorW(const std::wstring& html);

// Text shown literally inside HTML.
std::wstring EscapeHtmlW(const std::wstring& text);

// Lead, opener, fallback (when there is no signature or its name is empty),
// the sanitised signature body, "</div>".
std::wstring SignatureBlock(const SignInfo* sign, const std::wstring& fallback);
// What goes inside the block.
std::wstring SignatureContent(const SignInfo* sign, const std::wstring& fallback);

// The texts the quote header uses: 10089, 10262, 10233, 10234, 10268, 10269.
struct QuoteTexts
{
    std::wstring original, sender, recipient, cc, sendTime, subject;
};
QuoteTexts LoadQuoteTexts();

// The quote header of the source mail (fields escaped) and its body
// (sanitised).
std::wstring ReplyQuote(const MailEnvelope& source, const std::wstring& body, const QuoteTexts& texts);

// Reply-to-all To and Cc for the sender address self.
std::wstring ReplyAllTo(const std::wstring& to, const std::wstring& from, const std::wstring& self);
std::wstring ReplyAllCc(const std::wstring& cc, const std::wstring& self);

// The secure-envelope options of a saved draft in the decimal digits of its
// mail type: 0 unchecked, 1 checked, 2 checked and locked; order read
// receipt, destroy, read-only, no forwarding, offline.
struct SecurityOptionDigits
{
    bool envelope = false;
    int digit[5] = {0, 0, 0, 0, 0};
    int kind = 0; // the units digit

    int32_t Encode() const;
    static SecurityOptionDigits Decode(int32_t mailType);
};

// The message of a failed send (code 8 with a negative value) and its text id.
unsigned SendFailureTextId(int32_t value);
// After a send that went out: the server's sent folder did not take the copy.
inline constexpr unsigned kSentCopyFailedText = 10395;
// A large attachment uploaded that the cloud service would not share; its name follows.
inline constexpr unsigned kLargeNotSharedText = 10396;
// Beside a grey Send: it waits for the large attachments' uploads.
inline constexpr unsigned kSendWaitsText = 10397;
// Send or Save could not read the editor's text: nothing was sent or saved.
inline constexpr unsigned kBodyUnreadText = 10400;
std::wstring SendFailureMessage(int32_t value, const std::wstring& serverText);

// The field's text after picking address a: unchanged when a is there
// already (its first occurrence bounded by start, ";", " ", "<" and by end,
// ";", " ", ">"), else a and ";" appended after a separating ";".
std::wstring AddAddressToField(const std::wstring& text, const std::wstring& address);

// The known addresses containing the token (case-sensitive), at most 2001.
std::vector<std::wstring> MatchAddresses(const std::vector<std::wstring>& known, const std::wstring& token);
