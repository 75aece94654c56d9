// Linked into the tests only in ThreadSanitizer builds. glibc answers
// getaddrinfo_a on helper threads that the sanitizer never sees start, and
// the sanitizer crashes in them; the mail library only needs the answer, so
// these resolve at once on the calling thread.
#define _GNU_SOURCE
#include <errno.h>
#include <netdb.h>
#include <stddef.h>

int getaddrinfo_a(int mode, struct gaicb* list[], int nitems, struct sigevent* sevp)
{
    (void)mode;
    (void)sevp;
    for (int i = 0; i < nitems; ++i) {
        if (list[i])
            list[i]->__return =
                getaddrinfo(list[i]->ar_name, list[i]->ar_service, list[i]->ar_request, &list[i]->ar_result);
    }
    return 0;
}

int gai_error(struct gaicb* req)
{
    return req->__return;
}

int gai_suspend(const struct gaicb* const list[], int nitems, const struct timespec* timeout)
{
    (void)list;
    (void)nitems;
    (void)timeout;
    return 0;
}

int gai_cancel(struct gaicb* req)
{
    (void)req;
    return EAI_ALLDONE;
}
