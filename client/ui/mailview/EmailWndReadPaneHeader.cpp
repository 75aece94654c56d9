// The header markup of the reading pane. The page inserts it as it stands,
// so every literal here is part of the page templates' contract; every text
// taken from the mail is escaped before it joins the markup.
#include "client/ui/mailview/EmailWndReadPane.h"

#include "client/ui/frame/UIText.h"
#include "common/StringConversion.h"
#include "common/StringUtil.h"

#include <cwctype>

namespace {

const wchar_t kRow[] = L"<div style=\"position:static;clear:both\">";
const wchar_t kEnd[] = L"</div>";
const wchar_t kLabel[] = L"<div style=\"float:left;text-align:right;width: 50px;height:100%;\">";
const wchar_t kValue[] = L"<div style=\"height:100%;word-wrap:break-word;overflow:hidden;word-break:break-all;\">";
// The sender's name and address are each kept whole on a line, cut with an
// ellipsis where one alone does not fit; a line breaks only between them.
// The value cell's breaks anywhere would leave a piece of the address, or
// its closing bracket, on a line of its own.
const wchar_t kSenderValue[] = L"<div style=\"height:100%;overflow:hidden;\">";
#define MAIL_SENDER_PART                                                                                     \
    L"<span style=\"display:inline-block;max-width:100%;vertical-align:top;"                                 \
    L"overflow:hidden;white-space:nowrap;text-overflow:ellipsis;"
const wchar_t kSenderName[] = MAIL_SENDER_PART L"\">";
const wchar_t kSenderAddrOpen[] = MAIL_SENDER_PART L"color:#AEAEAE;\">&lt;";
#undef MAIL_SENDER_PART
const wchar_t kAddrOpen[] = L"<span style=\"color:#AEAEAE;\">&lt;";
const wchar_t kAddrClose[] = L"&gt;</span>";
const wchar_t kAttachIcon[] = L"    <img src=\"../config/attachment.png\"/>";
const wchar_t kMarkOn[] = L"<span onclick=\"OnClickSubjectDiv()\"><img id=\"subjectdiv\" src=\"../config/mark.png\" "
                          L"class=\"hiddenbtn\" style=\"margin-top:0px;\" align=\"right\" /></span>";
const wchar_t kMarkOff[] = L"<span onclick=\"OnClickSubjectDiv()\"><img id=\"subjectdiv\" "
                           L"src=\"../config/unmark.png\" class=\"hiddenbtn\" style=\"margin-top:0px;\" "
                           L"align=\"right\"/></span>";

std::wstring LabelText(const std::wstring& text)
{
    return L"<span>" + text + L"</span>";
}

std::wstring MoreLink(const std::wstring& text)
{
    return L" <span style=\"cursor:pointer;right:2px;color:#457CB5;\" "
           L"onmouseover=\"this.style.textDecoration='underline';\" "
           L"onmouseout=\"this.style.textDecoration='none';\" onclick=\"OnClickMoreBtn()\">" +
           text + L"</span>";
}

std::wstring Trim(const std::wstring& s, wchar_t c)
{
    size_t b = 0, e = s.size();
    while (b < e && s[b] == c)
        ++b;
    while (e > b && s[e - 1] == c)
        --e;
    return s.substr(b, e - b);
}

// The value cell of an address row: each address with its local part, or the
// raw text when none parsed.
std::wstring AddressRow(UINT label, const std::wstring& raw, std::vector<std::wstring>& addresses,
                        std::vector<std::wstring>& localParts)
{
    addresses.clear();
    localParts.clear();
    ParseAddressList(raw, addresses, localParts);
    std::wstring row = kRow;
    row += kLabel + LabelText(UIText[label]) + kEnd;
    row += kValue;
    if (!addresses.empty() && !localParts.empty()) {
        for (size_t i = 0; i < addresses.size(); ++i) {
            row += EscapeMailText(localParts[i]) + kAddrOpen + EscapeMailText(addresses[i]) + kAddrClose;
            if (i + 1 < addresses.size())
                row += L",";
        }
    } else {
        row += EscapeMailText(raw);
    }
    row += kEnd;
    row += kEnd;
    return row;
}

// A usable address: an "@" with something before it.
bool UsableAddress(const std::wstring& address)
{
    const size_t at = address.find(L'@');
    return at != std::wstring::npos && at != 0;
}

// The sender's display name and address. The address is the last bracketed
// one, so that brackets in the name cannot hide it; the name is what stands
// before it. False when the text holds no usable address.
bool SplitSender(const std::wstring& from, std::wstring& name, std::wstring& address)
{
    const size_t open = from.rfind(L'<');
    const size_t close = open == std::wstring::npos ? std::wstring::npos : from.find(L'>', open);
    if (close != std::wstring::npos && UsableAddress(from.substr(open + 1, close - open - 1))) {
        address = from.substr(open + 1, close - open - 1);
        name = Trim(Trim(from.substr(0, open), L' '), L'\t');
        return true;
    }
    std::vector<std::wstring> addresses, localParts;
    ParseAddressList(from, addresses, localParts);
    if (addresses.empty())
        return false;
    address = addresses[0];
    name.clear();
    return true;
}

bool DigitsAt(const std::wstring& s, size_t from, size_t count)
{
    for (size_t i = from; i < from + count; ++i)
        if (i >= s.size() || !std::iswdigit(s[i]))
            return false;
    return true;
}

// The engine's "%04d-%02d-%02d %02d:%02d:%02d".
bool EngineDateForm(const std::wstring& d)
{
    return d.size() >= 19 && DigitsAt(d, 0, 4) && DigitsAt(d, 5, 2) && DigitsAt(d, 8, 2) && DigitsAt(d, 11, 2);
}

} // namespace

std::wstring EscapeMailText(const std::wstring& text)
{
    return Utf8ToWide(HtmlEscape(WideToUtf8(text)));
}

void ParseAddressList(const std::wstring& text, std::vector<std::wstring>& addresses,
                      std::vector<std::wstring>& localParts)
{
    size_t begin = 0;
    while (begin <= text.size()) {
        size_t end = text.find_first_of(L";,", begin);
        if (end == std::wstring::npos)
            end = text.size();
        std::wstring item = Trim(Trim(text.substr(begin, end - begin), L' '), L'\t');
        begin = end + 1;
        if (item.empty())
            continue;
        const size_t lt = item.find(L'<');
        const size_t start = lt == std::wstring::npos ? 0 : lt + 1;
        const size_t gt = item.find(L'>');
        const size_t last = gt == std::wstring::npos ? item.size() : gt; // one past the address
        if (start >= item.size() || last <= start)
            continue;
        const std::wstring address = item.substr(start, last - start);
        if (!UsableAddress(address))
            continue;
        localParts.push_back(address.substr(0, address.find(L'@')));
        addresses.push_back(address);
    }
}

std::wstring MailHeaderSizeText(int32_t size)
{
    const int64_t n = size;
    if (n > 1000000)
        return std::to_wstring(n / 1000000) + L"MB";
    if (n > 1000)
        return std::to_wstring(n / 1000) + L"KB";
    return std::to_wstring(n) + L"B";
}

int MailHeaderWeekday(const std::wstring& date)
{
    if (!EngineDateForm(date))
        return -1;
    int y = std::stoi(date.substr(0, 4));
    int m = std::stoi(date.substr(5, 2));
    const int d = std::stoi(date.substr(8, 2));
    if (m < 3) {
        y -= 1;
        m += 12;
    }
    const int c = y / 100, yy = y % 100;
    return (d + (26 * (m + 1)) / 10 + yy + yy / 4 + c / 4 - 2 * c + 699) % 7;
}

void BuildMailHeader(const MailEnvelope& mail, bool sentFolder, MailShowContent& out)
{
    out.subject = EscapeMailText(mail.mSubject);
    if (mail.mHasAttach || !mail.mAttachmentList.empty())
        out.subject += kAttachIcon;
    out.subject += mail.mIsFlag ? kMarkOn : kMarkOff;

    std::vector<std::wstring> addresses, localParts;
    std::wstring rows;
    if (!mail.mFrom.empty()) {
        // The display name, else the address's local part; the address
        // beside it unless that is the whole name.
        std::wstring name, address;
        rows += kRow;
        rows += kLabel + LabelText(UIText[10262]) + kEnd;
        if (SplitSender(mail.mFrom, name, address)) {
            if (name.empty())
                name = address.substr(0, address.find(L'@'));
            out.senderName = EscapeMailText(name);
            rows += kSenderValue + (kSenderName + out.senderName) + L"</span>";
            if (name != address)
                rows += kSenderAddrOpen + EscapeMailText(address) + kAddrClose;
            rows += kEnd;
        }
        rows += kEnd;
    }
    if (!mail.mTo.empty()) {
        rows += AddressRow(10233, mail.mTo, addresses, localParts);
        out.recipientsLine = UIText[10064];
        if (!addresses.empty() && !localParts.empty()) {
            for (size_t i = 0; i < localParts.size(); ++i)
                out.recipientsLine += (i ? L"," : L"") + EscapeMailText(localParts[i]);
        } else {
            out.recipientsLine += EscapeMailText(mail.mTo);
        }
    }
    if (!mail.mCc.empty())
        rows += AddressRow(10234, mail.mCc, addresses, localParts);
    if (!mail.mBcc.empty() && sentFolder)
        rows += AddressRow(10235, mail.mBcc, addresses, localParts);
    if (!mail.mCreateDate.empty()) {
        const std::wstring& raw = mail.mCreateDate;
        rows += kRow;
        rows += kLabel + LabelText(UIText[10236]) + kEnd;
        const int w = MailHeaderWeekday(raw);
        if (w >= 0) {
            std::wstring date = raw;
            const std::wstring sep1 = UIText[10270], sep2 = UIText[10271];
            if (!sep1.empty())
                date[4] = sep1[0];
            if (!sep2.empty())
                date[7] = sep2[0];
            rows += kValue + EscapeMailText(date.substr(0, 10)) + UIText[10237 + w] +
                    EscapeMailText(date.substr(11)) + kEnd;
            std::wstring day = raw.substr(0, 10);
            day[4] = L'/';
            day[7] = L'/';
            out.dateLine = EscapeMailText(day) + MoreLink(UIText[10065]);
        } else {
            // Not the engine's form: shown as it stands.
            rows += kValue + EscapeMailText(raw) + kEnd;
            out.dateLine = EscapeMailText(raw) + MoreLink(UIText[10065]);
        }
        rows += kEnd;
    }
    rows += kRow;
    rows += kLabel + std::wstring(L"<span>") + UIText[10278] + L"</span>" + kEnd;
    rows += kValue + MailHeaderSizeText(mail.mSize) + kEnd;
    rows += kEnd;
    out.headerRows = rows;
}
