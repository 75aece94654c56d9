// The texts a compose window builds: address checks, the signature block and
// quote of an answer, reply-to-all recipients, the signature swap, the
// secure-option digits of a draft and the failure messages of a send.
#include "client/ui/compose/WriteWndText.h"
#include "client/ui/frame/UIText.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// CheckAddresses hands back the pieces it refuses, in the order they stand in the text and with
// the blanks around them removed, so the tab around q@ab is gone from the result. Empty pieces
// between separators are not reported. What stands after the @ decides these rows: y and ab, with
// one and two characters, are refused, while abc passes with three and without a dot.
TEST(WriteText, AddressCheckRejectsPiecesWithoutEnoughDomain)
{
    struct
    {
        const wchar_t* text;
        std::vector<std::wstring> rejected;
    } cases[] = {
        {L"a@example.test; b@example.test", {}},
        {L" ;,;  , \t", {}},
        {L"nobody; x@y; ok@example.test", {L"nobody", L"x@y"}},
        {L"x@abc,\tq@ab\t", {L"q@ab"}},
        {L"  first@ex.t ,second", {L"second"}},
    };
    for (const auto& c : cases) {
        // A new vector for each row keeps one row's rejects out of the next comparison, whatever
        // the check does with content it finds there.
        std::vector<std::wstring> invalid;
        CheckAddresses(c.text, invalid);
        EXPECT_EQ(invalid, c.rejected) << c.text;
    }
}

// The display names go and the bare addresses stay. The comma inside the quoted "Lee, Ann" must
// not split the entry, or the first half would come out as a recipient. Blank pieces add no
// semicolon, so " ; " gives an empty string.
TEST(WriteText, ParsedAddressesEachEndWithSemicolon)
{
    struct
    {
        const wchar_t* text;
        const wchar_t* joined;
    } cases[] = {
        {L"a@x.test, b@x.test", L"a@x.test;b@x.test;"},
        {L"\"Lee, Ann\" <ann@x.test>; Bob <bob@x.test>", L"ann@x.test;bob@x.test;"},
        {L"", L""},
        {L" ; ", L""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JoinParsedAddresses(c.text), c.joined) << c.text;
}

// Three shapes of one block: without a signature the fallback address fills it, a signature with a
// name stands alone, and one with an empty name follows the fallback address.
TEST(WriteText, SignatureBlockHoldsFallbackOnlyWithoutName)
{
    // The expected start is built from the header's own constants, so the test pins what follows
    // them and not their wording.
    const std::wstring lead = std::wstring(kSignBlockLead) + kSignBlockOpener;
    SignInfo named{3, L"work", L"<b>Ann</b>"};
    SignInfo unnamed{4, L"", L"<i>A</i>"};
    EXPECT_EQ(SignatureBlock(nullptr, L"me@x.test"), lead + L"me@x.test</div>");
    EXPECT_EQ(SignatureBlock(&named, L"me@x.test"), lead + L"<b>Ann</b></div>");
    EXPECT_EQ(SignatureBlock(&unnamed, L"me@x.test"), lead + L"me@x.test<i>A</i></div>");
    // What a signature holds never runs in the page.
    SignInfo hostile{5, L"x", L"<img src=x onerror=alert(1)><script>alert(2)</script>"};
    const std::wstring block = SignatureBlock(&hostile, L"me");
    EXPECT_EQ(block.find(L"onerror"), std::wstring::npos);
    EXPECT_EQ(block.find(L"<script"), std::wstring::npos);
}

// The smallest mail a quote can be built from. It has no Cc, so tests that want that line set mCc
// on their own copy.
MailEnvelope Source()
{
    MailEnvelope m;
    m.mFrom = L"Carl <carl@x.test>";
    m.mTo = L"me@x.test";
    m.mCreateDate = L"2026-01-02 03:04:05";
    m.mSubject = L"Plans";
    return m;
}

// The struct is filled by position: title, sender, recipient, Cc, time, subject. Two texts swapped
// here would put a label in front of the wrong value.
const QuoteTexts kTexts{L"Original email", L"Sender:",       L"Recipient:", L"Cc:",
                        L"Send time:",     L"Email subject:"};

// The layout is compared character by character: title line, grey header box, two closing divs,
// two line breaks, the source body and one last break. The sender's angle brackets come out as
// entities, since otherwise the page would take the address for a tag.
TEST(WriteText, QuoteHeaderIsExactAndCcOnlyWhenPresent)
{
    // The font's name is quoted inside the attribute with the other quote.
    const std::wstring head = L"<div style=\"font: 12px/1.5 'sans "
                              L"serif',tahoma,verdana,helvetica;\"><br>------------------ Original "
                              L"email ------------------<div style=\"background:#EDEDED;\">";
    MailEnvelope m = Source();
    // Cuts the quote's first tag off before its closing bracket. Two double quotes mean one style
    // attribute, opened and closed; a font name in double quotes as well would make four and end
    // the attribute early.
    const std::wstring opening = ReplyQuote(m, L"", kTexts).substr(0, head.find(L'>'));
    EXPECT_EQ(std::count(opening.begin(), opening.end(), L'"'), 2) << "one attribute, closed once";
    EXPECT_EQ(ReplyQuote(m, L"<p>hi</p>", kTexts),
              head + L"Sender:Carl &lt;carl@x.test&gt;<br>Recipient:me@x.test<br>Send time:2026-01-02 "
                     L"03:04:05<br>Email subject:Plans</div></div><br><br><p>hi</p><br>");
    m.mCc = L"dan@x.test";
    // An empty To keeps its label with nothing after it, whereas an empty Cc drops its whole line,
    // as the exact comparison above shows.
    m.mTo.clear();
    const std::wstring q = ReplyQuote(m, L"", kTexts);
    EXPECT_NE(q.find(L"Recipient:<br>Cc:dan@x.test<br>Send time:"), std::wstring::npos) << q;
}

TEST(WriteText, HostileSourceMailStaysText)
{
    // Header fields and body take different ways: subject and sender are escaped to text, while
    // the body stays HTML and loses its scripts, handlers, frames and forms.
    MailEnvelope m = Source();
    m.mSubject = L"<img src=x onerror=alert(1)>";
    m.mFrom = L"\"<script>alert(3)</script>\" <evil@x.test>";
    const std::wstring body =
        L"<p onclick=\"alert(4)\">hello</p><script>alert(5)</script>"
        L"<iframe src=\"file:///etc/passwd\"></iframe><form action=\"x\"><input></form>"
        L"<a href=\"javascript:alert(6)\">link</a><img src=\"https://remote.test/p.png\">";
    const std::wstring q = ReplyQuote(m, body, kTexts);
    // The subject's markup survives only as escaped text.
    for (const wchar_t* bad : {L"<script", L"onclick", L"<iframe", L"<form", L"javascript:", L"<img src=x"})
        EXPECT_EQ(q.find(bad), std::wstring::npos) << bad;
    // The words onerror=alert(1) do remain, as harmless text between entities. That is why onerror
    // is missing from the list of forbidden pieces above.
    EXPECT_NE(q.find(L"Email subject:&lt;img src=x onerror=alert(1)&gt;"), std::wstring::npos);
    // Remote pictures stay as they were; the page's policy keeps them from loading.
    EXPECT_NE(q.find(L"src=\"https://remote.test/p.png\""), std::wstring::npos) << q;
    // The paragraph survives and just its handler goes. Searching from the closing bracket leaves
    // open what else its tag holds.
    EXPECT_NE(q.find(L">hello</p>"), std::wstring::npos);
}

// The result is the To list without the user, followed by the sender if not yet there, joined
// without a trailing semicolon. In the first row "me" drops out, a and b stay although a comma
// parts them, and c is appended.
TEST(WriteText, ReplyAllRecipients)
{
    struct
    {
        const wchar_t *to, *from, *self, *expected;
    } toCases[] = {
        {L"me@x.test;a@x.test,b@x.test", L"c@x.test", L"me@x.test", L"a@x.test;b@x.test;c@x.test"},
        {L"a@x.test;b@x.test", L"me@x.test", L"me@x.test", L"a@x.test;b@x.test"},
        {L"a@x.test;c@x.test", L"c@x.test", L"me@x.test", L"a@x.test;c@x.test"},
        // Equality is length and containment: a longer entry stays.
        {L"xme@x.test;a@x.test", L"c@x.test", L"me@x.test", L"xme@x.test;a@x.test;c@x.test"},
        // A Reply-To list in place of the sender: each address once, never the user's own.
        {L"a@x.test;r@x.test", L"r@x.test;me@x.test;Sam<s@x.test>", L"me@x.test",
         L"a@x.test;r@x.test;Sam<s@x.test>"},
    };
    for (const auto& c : toCases)
        EXPECT_EQ(ReplyAllTo(c.to, c.from, c.self), c.expected) << c.to;
    // Cc gets no sender added. The user's entry is found with or without a display name, but case
    // counts: ME stays while "Me <me...>" goes.
    struct
    {
        const wchar_t *cc, *self, *expected;
    } ccCases[] = {
        {L"ME@x.test;d@x.test", L"me@x.test", L"ME@x.test;d@x.test"},
        {L"Me <me@x.test>;d@x.test", L"me@x.test", L"d@x.test"},
        {L"d@x.test,e@x.test", L"me@x.test", L"d@x.test;e@x.test"},
    };
    for (const auto& c : ccCases)
        EXPECT_EQ(ReplyAllCc(c.cc, c.self), c.expected) << c.cc;
}

// The signature block's id has to come through the cleaning unchanged, while an id the editor page
// does not know, here "other", is taken off its div.
TEST(WriteText, EditorHtmlKeepsSignatureBlockId)
{
    const std::string in =
        "<p>a</p><div id=\"pemberluxsignnameid\"><b>sig</b></div><div id=\"other\">x</div>";
    const std::string out = SanitizeForEditor(in);
    EXPECT_NE(out.find("<div id=\"pemberluxsignnameid\"><b>sig</b></div>"), std::string::npos) << out;
    EXPECT_EQ(out.find("other"), std::string::npos) << out;
}

// Read as decimal digits, 1101000 is 1 for the envelope, then 1 0 1 0 0 for the five options and 0
// for the kind. Digit i therefore weighs 10 to the power 5 - i. Encode must give the same number
// back, or a reopened draft would change its options.
TEST(WriteText, SecurityDigitsRoundTrip)
{
    struct
    {
        int32_t value;
        bool envelope;
        int digits[5];
        int kind;
    } cases[] = {
        {1101000, true, {1, 0, 1, 0, 0}, 0}, {1012000, true, {0, 1, 2, 0, 0}, 0},
        {1101001, true, {1, 0, 1, 0, 0}, 1}, {1222221, true, {2, 2, 2, 2, 2}, 1},
        {1, false, {0, 0, 0, 0, 0}, 1},
    };
    for (const auto& c : cases) {
        SecurityOptionDigits d = SecurityOptionDigits::Decode(c.value);
        EXPECT_EQ(d.envelope, c.envelope) << c.value;
        EXPECT_EQ(d.kind, c.kind) << c.value;
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(d.digit[i], c.digits[i]) << c.value << " digit " << i;
        EXPECT_EQ(d.Encode(), c.value);
    }
}

// The codes are unsigned here because they do not fit a positive int32_t; the cast gives the
// negative value the engine reports. The last two rows have no text of their own and fall back to
// 10259, which 0x80000004 uses by itself.
TEST(WriteText, EveryFailureHasItsText)
{
    struct
    {
        uint32_t value;
        unsigned id;
    } cases[] = {
        {0x80000001, 10256}, {0x80000002, 10257}, {0x80000003, 10258}, {0x80000004, 10259},
        {0x8000000F, 10252}, {0x80000010, 10245}, {0x80000011, 10246}, {0x80000013, 10247},
        {0x80000014, 10248}, {0x80000015, 10249}, {0x80000016, 10250}, {0x80000017, 10251},
        {0x80000018, 10253}, {0x80000019, 10254}, {0x8000001A, 10255}, {0x8000001C, 10275},
        {0x8000001D, 10276}, {0x80020001, 10274}, {0x80000012, 10259}, {0x8FFFFFFF, 10259},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SendFailureTextId(static_cast<int32_t>(c.value)), c.id) << std::hex << c.value;
        // The message is looked up by id in the shared text table, so the text has to be there
        // before the call.
        UIText.Set(c.id, L"text " + std::to_wstring(c.id));
        EXPECT_EQ(SendFailureMessage(static_cast<int32_t>(c.value), L""), L"text " + std::to_wstring(c.id));
    }
    UIText.Set(10266, L"May cause the cause of the error:");
    // With a server reply the general text of this code gives way to 10266, the address taken from
    // between the angle brackets, and a fixed ending.
    EXPECT_EQ(SendFailureMessage(static_cast<int32_t>(0x80020001), L"550 5.1.1 <nobody@x.test>: unknown"),
              L"May cause the cause of the error:nobody@x.test，可能不存在，请仔细核对！\n");
}

// The address counts as present when delimiters or the field's ends enclose it. "jann" has a
// letter before the match and "tester" has letters after it, so both fields still get the new one.
// A field that holds it comes back unchanged, even without a final semicolon; one that lacks it
// gets a semicolon before the addition if needed.
TEST(WriteText, PickedAddressAddedOnlyWhenNotDelimitedThere)
{
    const std::wstring a = L"ann@x.test";
    struct
    {
        const wchar_t *field, *expected;
    } cases[] = {
        {L"bob@x.test", L"bob@x.test;ann@x.test;"},
        {L"bob@x.test;", L"bob@x.test;ann@x.test;"},
        {L"", L"ann@x.test;"},
        {L"Ann Lee <ann@x.test>;", L"Ann Lee <ann@x.test>;"},
        {L"bob@x.test; ann@x.test", L"bob@x.test; ann@x.test"},
        {L"jann@x.test;", L"jann@x.test;ann@x.test;"},
        {L"ann@x.tester;", L"ann@x.tester;ann@x.test;"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AddAddressToField(c.field, a), c.expected) << c.field;
}

TEST(WriteText, MatchesAreCaseSensitiveSubstringsCappedAt2001)
{
    std::vector<std::wstring> known;
    // All 3000 entries match "@x.", so the result stops at 2001. user2999 sits behind that
    // position and is still found, which shows that matches are counted and not the entries looked
    // at.
    for (int i = 0; i < 3000; ++i)
        known.push_back(L"user" + std::to_wstring(i) + L"@x.test");
    known.push_back(L"Ann@Y.test");
    EXPECT_EQ(MatchAddresses(known, L"@x.").size(), 2001u);
    EXPECT_EQ(MatchAddresses(known, L"ann").size(), 0u);
    EXPECT_EQ(MatchAddresses(known, L"Ann"), std::vector<std::wstring>{L"Ann@Y.test"});
    EXPECT_EQ(MatchAddresses(known, L"user2999").size(), 1u);
}

} // namespace
