// What a deliverable library shows its callers. Deliverable libraries build
// with hidden visibility; only declarations marked MAIL_EXPORT (the entry
// points and classes of the library's interface) leave the library.
#pragma once

#define MAIL_EXPORT __attribute__((visibility("default")))
