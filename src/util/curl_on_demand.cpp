// libcurl is loaded at the first request, not at the start of the program: with it come some
// forty libraries (TLS, Kerberos, LDAP, SSH, IDN), and binding them all before main() costs
// every start about 15 ms before the window can show. The functions below are libcurl's
// own, each passed on to the library loaded (and globally set up) on first use; the program
// links against these and not against libcurl. When the library cannot be loaded, every
// call fails the way libcurl reports a failure, and the callers report that as they report
// any other.

#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>

namespace {

struct Curl {
  decltype(&::curl_global_init) global_init = nullptr;
  decltype(&::curl_easy_init) easy_init = nullptr;
  decltype(&::curl_easy_setopt) easy_setopt = nullptr;
  decltype(&::curl_easy_perform) easy_perform = nullptr;
  decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&::curl_easy_reset) easy_reset = nullptr;
  decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&::curl_easy_strerror) easy_strerror = nullptr;
  decltype(&::curl_slist_append) slist_append = nullptr;
  decltype(&::curl_slist_free_all) slist_free_all = nullptr;
  decltype(&::curl_free) free = nullptr;
  decltype(&::curl_url) url = nullptr;
  decltype(&::curl_url_set) url_set = nullptr;
  decltype(&::curl_url_get) url_get = nullptr;
  decltype(&::curl_url_cleanup) url_cleanup = nullptr;
};

template <typename Function>
bool bind(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  return function != nullptr;
}

// All of the functions or none: a library without one of them, or whose global set-up
// fails, is not used at all. The set-up runs once, here, before any other call reaches it.
const Curl& curl() {
  static const Curl loaded = [] {
    Curl c;
    void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return c;
    const bool whole = bind(library, "curl_global_init", c.global_init) &&
                       bind(library, "curl_easy_init", c.easy_init) &&
                       bind(library, "curl_easy_setopt", c.easy_setopt) &&
                       bind(library, "curl_easy_perform", c.easy_perform) &&
                       bind(library, "curl_easy_getinfo", c.easy_getinfo) &&
                       bind(library, "curl_easy_reset", c.easy_reset) &&
                       bind(library, "curl_easy_cleanup", c.easy_cleanup) &&
                       bind(library, "curl_easy_strerror", c.easy_strerror) &&
                       bind(library, "curl_slist_append", c.slist_append) &&
                       bind(library, "curl_slist_free_all", c.slist_free_all) && bind(library, "curl_free", c.free) &&
                       bind(library, "curl_url", c.url) && bind(library, "curl_url_set", c.url_set) &&
                       bind(library, "curl_url_get", c.url_get) && bind(library, "curl_url_cleanup", c.url_cleanup);
    // The library stays loaded for the life of the process, as a linked one would.
    return whole && c.global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK ? c : Curl{};
  }();
  return loaded;
}

}  // namespace

extern "C" {

CURL* curl_easy_init(void) {
  const auto f = curl().easy_init;
  return f ? f() : nullptr;
}

// The one value after the option is read as libcurl reads it: by the option's type.
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
  const auto f = curl().easy_setopt;
  if (!f) return CURLE_FAILED_INIT;
  va_list args;
  va_start(args, option);
  CURLcode code;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    code = f(handle, option, va_arg(args, long));
  } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
    code = f(handle, option, va_arg(args, void*));
  } else if (option < CURLOPTTYPE_OFF_T) {
    code = f(handle, option, va_arg(args, void (*)()));
  } else if (option < CURLOPTTYPE_BLOB) {
    code = f(handle, option, va_arg(args, curl_off_t));
  } else {
    code = f(handle, option, va_arg(args, void*));
  }
  va_end(args);
  return code;
}

CURLcode curl_easy_perform(CURL* handle) {
  const auto f = curl().easy_perform;
  return f ? f(handle) : CURLE_FAILED_INIT;
}

// Every kind of information is written through a pointer.
CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
  const auto f = curl().easy_getinfo;
  if (!f) return CURLE_FAILED_INIT;
  va_list args;
  va_start(args, info);
  const CURLcode code = f(handle, info, va_arg(args, void*));
  va_end(args);
  return code;
}

void curl_easy_reset(CURL* handle) {
  if (const auto f = curl().easy_reset) f(handle);
}

void curl_easy_cleanup(CURL* handle) {
  if (const auto f = curl().easy_cleanup) f(handle);
}

const char* curl_easy_strerror(CURLcode code) {
  const auto f = curl().easy_strerror;
  return f ? f(code) : "the network library (libcurl.so.4) cannot be loaded";
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
  const auto f = curl().slist_append;
  return f ? f(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
  if (const auto f = curl().slist_free_all) f(list);
}

void curl_free(void* p) {
  if (const auto f = curl().free) f(p);
}

CURLU* curl_url(void) {
  const auto f = curl().url;
  return f ? f() : nullptr;
}

CURLUcode curl_url_set(CURLU* handle, CURLUPart part, const char* text, unsigned int flags) {
  const auto f = curl().url_set;
  return f ? f(handle, part, text, flags) : CURLUE_OUT_OF_MEMORY;
}

CURLUcode curl_url_get(CURLU* handle, CURLUPart part, char** text, unsigned int flags) {
  const auto f = curl().url_get;
  return f ? f(handle, part, text, flags) : CURLUE_OUT_OF_MEMORY;
}

void curl_url_cleanup(CURLU* handle) {
  if (const auto f = curl().url_cleanup) f(handle);
}

}  // extern "C"
