/* cfpress: rewrites one compound file into a fresh, minimal one. */
#ifndef CFPRESS_H
#define CFPRESS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes of Compress. */
enum {
  crOk = 0,                   /* the copy is complete and closed */
  crSourceNotFound = 1,       /* no file at Source */
  crSourceNotStorage = 2,     /* Source exists but is no compound file */
  crSourceOpenFailed = 3,     /* Source could not be opened (read-only, in use, damaged header...) */
  crTargetCreateFailed = 257, /* Target could not be created */
  crCopyFailed = 513          /* the copy failed; Target holds a partial file */
};

/* Copies the whole tree of the compound file Source into a new compound
 * file Target (replacing any file of that name). Source is never written.
 * Null pointers count as empty paths; Reserved is ignored. */
int32_t Compress(const char* Source, const char* Target, int32_t Reserved);

#ifdef __cplusplus
}
#endif

#endif
