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

#ifdef __cplusplus
}
#endif

#endif /* LUM_HOST_H_ */
