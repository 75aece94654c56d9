// The HTML text part the mail library makes for every "text/html" part it
// reads. The library's own reading looks for each image part's reference
// with a search of the whole HTML, so thousands of related images in a large
// HTML cost their number times its size. This one finds the referenced parts
// in one pass over the HTML and gives the library's result: the same objects
// in the same order, the same text, charset and plain-text alternative.
#pragma once

#include <vmime/htmlTextPart.hpp>

class HtmlPartReader : public vmime::htmlTextPart
{
public:
    void parse(vmime::shared_ptr<const vmime::bodyPart> message, vmime::shared_ptr<const vmime::bodyPart> parent,
               vmime::shared_ptr<const vmime::bodyPart> textPart) override;
};

// Makes the library create HtmlPartReader for "text/html"; safe to call repeatedly.
void UseHtmlPartReader();
