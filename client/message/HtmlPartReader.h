// The HTML text part the mail library makes for every "text/html" part it
// reads. The library's own reading looks for each image part's reference
// with a search of the whole HTML, so thousands of related images in a large
// HTML cost their number times its size. This one finds the referenced parts
// in one pass over the HTML and gives the library's result: the same objects
// in the same order, the same text, charset and plain-text alternative.
#pragma once

#include <vmime/contentDispositionField.hpp>
#include <vmime/contentTypeField.hpp>
#include <vmime/htmlTextPart.hpp>

#include <string>
#include <vector>

class HtmlPartReader : public vmime::htmlTextPart
{
public:
    void parse(vmime::shared_ptr<const vmime::bodyPart> message, vmime::shared_ptr<const vmime::bodyPart> parent,
               vmime::shared_ptr<const vmime::bodyPart> textPart) override;
};

// The content fields of one part, each the first of its name, found in one
// pass over its header: each look-up of the library lowers the names of
// all the fields it passes.
struct ContentFields
{
    vmime::shared_ptr<const vmime::contentTypeField> type;
    vmime::shared_ptr<const vmime::contentDispositionField> disposition;
    vmime::shared_ptr<const vmime::headerField> id, location;

    explicit ContentFields(const vmime::bodyPart& part);
};

// A part an HTML text refers to, by its Content-ID ("cid:" in the text) or
// its Content-Location, with the id or location as the library reads it.
struct EmbeddedReference
{
    vmime::shared_ptr<const vmime::bodyPart> part;
    std::string id;
    bool byId;
};
// The parts of message the HTML text refers to, as the library finds them:
// those by Content-ID, then those by Content-Location, each depth first.
std::vector<EmbeddedReference> FindEmbeddedReferences(const vmime::bodyPart& message, const std::string& html);

// Makes the library create HtmlPartReader for "text/html"; safe to call repeatedly.
void UseHtmlPartReader();
