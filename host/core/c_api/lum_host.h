#ifndef LUM_HOST_H_
#define LUM_HOST_H_

/* The C interface of the host core.
 *
 * Conventions: every string is NUL-terminated UTF-8. Functions that answer
 * `char*` hand over a buffer from the C allocator that the caller releases
 * with lum_host_free (on any thread). Every function accepts null arguments
 * and then answers null, 0 or nothing. No C++ exception crosses this
 * interface. lum_host_call and the session-root functions may run on several
 * threads at once; create, register and destroy run on one thread while no
 * call is running. */

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct lum_host lum_host;

/* Reports a failed creation (level 3); `message` is only valid during the call. */
typedef void (*lum_log_fn)(int level, const char* message, void* user_data);

/* A new host whose config.json lives in `base_dir` (null or empty: the
 * application support directory). Null on failure, reported through `log`. */
lum_host* lum_host_create(const char* base_dir, lum_log_fn log, void* user_data);

/* Dispatches one method call; `params_json` null means empty text. Answers
 * the result or an error object as JSON text; null only for a null handle or
 * method, or when out of memory. */
char* lum_host_call(lum_host* host, const char* method, const char* params_json);

void lum_host_free(char* text);

/* Destroys the host after the last call has returned. */
void lum_host_destroy(lum_host* host);

char* lum_host_cache_dir(lum_host* host);
char* lum_host_logs_dir(lum_host* host);

/* 1 when `path` is `root` or inside it (canonical, component-wise), else 0. */
int lum_path_allowed(const char* root, const char* path);

/* 1 when `dir` was added to the session roots. */
int lum_session_roots_add(lum_host* host, const char* dir);
void lum_session_roots_reset(lum_host* host);
/* 1 when the absolute `path` lies inside a session root. */
int lum_path_allowed_session(lum_host* host, const char* path);

/* Receives the host's events: `name` says what happened ("task": a
 * background task changed, see the task methods) and `payload_json` is its
 * JSON text; both are only valid during the call. */
typedef void (*lum_event_fn)(const char* name, const char* payload_json, void* user_data);

/* Hands the host's events to `sink` from now on, on whatever thread they
 * happen, one call at a time; null stops them. Once this returns, the
 * previous sink is not running and is never called again, and
 * lum_host_destroy stops them too, so `user_data` may go then. */
void lum_host_set_event_sink(lum_host* host, lum_event_fn sink, void* user_data);

/* Where the shell runs a call of `method`: 0 on the main thread (the
 * pickers, which show dialogs), 2 on the heavy lane (the image-producing
 * methods), 1 on the io lane (every other method, and any name the method
 * table does not hold, null included). Any thread. */
int lum_method_lane(const char* method);

/* Registers every platform handler family into the host's dispatcher; call
 * once, right after lum_host_create. Defined by the platform handlers. */
void lum_mac_register_platform_handlers(lum_host* host);

/* What the platform gives the shell beside the host's methods. Defined by
 * the platform handlers and their HTTP client. */

/* The desktop's save dialog over the application's active window, for a
 * file the shell writes itself: titled `title`, proposing the file name
 * `name`, offering the files ending in "." `extension` (each null or empty:
 * the dialog's own). Main thread. Answers 1 with the chosen path in
 * *chosen, -1 when the user cancelled, and 0 with the reason in *chosen
 * when no dialog can be shown (no display); free *chosen with
 * lum_host_free. A null `chosen` answers 0. */
int lum_save_dialog(const char* title, const char* name, const char* extension, char** chosen);

/* libcurl's process-wide set-up, once: call it on the main thread before
 * any thread that runs lum_http_get starts. */
void lum_http_prepare(void);

/* What a lum_http_get asks beyond its URL. */
typedef struct lum_http_get_settings {
  double limit_seconds;              /* bounds the connect and the whole exchange */
  long max_redirects;                /* followed (http and https only); 0 follows none */
  unsigned long long max_body_bytes; /* a longer body ends the call; 0: no cap */
  int no_cache;                      /* 1 asks every cache on the way for a fresh answer */
  const char* user_agent;            /* none when null or empty */
  const char* bad_url_message;       /* the error for a URL that cannot be fetched */
} lum_http_get_settings;

/* How a lum_http_get ended. `ok` is 1 when the exchange finished, whatever
 * the HTTP status; `status` is 0 when no response arrived; `body` holds
 * `body_size` bytes (and a NUL after them); `error` says why when `ok` is
 * 0 (null when even that could not be told). */
typedef struct lum_http_answer {
  int ok;
  long status;
  char* body;
  size_t body_size;
  char* error;
} lum_http_answer;

/* One blocking GET of `url` on the calling thread (any thread, several at
 * once), on a connection of its own. Fills *answer, to be released with
 * lum_http_answer_free, and answers its `ok`. Null arguments answer 0 and
 * leave *answer as it was. */
int lum_http_get(const char* url, const lum_http_get_settings* settings, lum_http_answer* answer);
void lum_http_answer_free(lum_http_answer* answer);

#ifdef __cplusplus
}
#endif

#endif /* LUM_HOST_H_ */
