/* The script engine's configuration: the configuration its source ships with, plus the
 * interrupt counter and the execution time-out check, so a script that never ends is
 * stopped at its deadline (script.cpp), the regexp case table, and the engine's symbols
 * kept inside libplatform (hidden, so its own calls never bind to another copy of the
 * engine). */
#if !defined(KV_DUK_CONFIG_H)
#define KV_DUK_CONFIG_H

#include "duk_config_shipped.h"

#define DUK_USE_INTERRUPT_COUNTER

/* Case-insensitive regexps canonicalise each character through a 128 KB table instead
 * of the general case conversion, which costs a table search per character compared
 * (patterns with /i over Chinese text spent most of their time there). */
#define DUK_USE_REGEXP_CANON_WORKAROUND

#if defined(__cplusplus)
extern "C" {
#endif
/* Nonzero once the running script's deadline has passed; `udata` is the heap's user
 * data. It keeps answering nonzero until the script has unwound out of the engine. */
__attribute__((visibility("hidden"))) int KvScriptTimedOut(void* udata);
#if defined(__cplusplus)
}
#endif
#define DUK_USE_EXEC_TIMEOUT_CHECK(udata) KvScriptTimedOut(udata)

#undef DUK_EXTERNAL_DECL
#undef DUK_EXTERNAL
#define DUK_EXTERNAL_DECL __attribute__((visibility("hidden"))) extern
#define DUK_EXTERNAL __attribute__((visibility("hidden")))

#endif
