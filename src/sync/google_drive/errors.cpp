/*
 * Gives both error types their display text by a switch on the kind, with `status` printed just
 * for Server and Api. Kinds with a fixed sentence ignore `text`, so a detail stored there is not
 * shown. Neither switch has a default label, which lets the compiler warn when a new kind lacks a
 * case.
 */
#include "sync/google_drive/errors.h"

#include <fmt/format.h>

namespace qmrx::sync::google_drive {

std::string DriveError::to_string() const {
  switch (kind) {
    case DriveErrorKind::Network: return "network unavailable: " + text;
    case DriveErrorKind::Auth: return "authentication required: " + text;
    case DriveErrorKind::RateLimited: return "rate limited by Google Drive: " + text;
    case DriveErrorKind::Server: return fmt::format("Google Drive server error {}: {}", status, text);
    case DriveErrorKind::NotFound: return "not found";
    case DriveErrorKind::AlreadyExists: return "already exists";
    case DriveErrorKind::Forbidden: return "forbidden: " + text;
    case DriveErrorKind::ChangeTokenExpired: return "change token expired";
    case DriveErrorKind::Api: return fmt::format("Google Drive API error {}: {}", status, text);
    case DriveErrorKind::Other: return text;
  }
  // Reached only if `kind` holds a number outside the enumerators, since each case above returns.
  return text;
}

std::string SignInError::to_string() const {
  switch (kind) {
    case SignInErrorKind::NotConfigured: return "OAuth client is not configured (see docs/GOOGLE_DRIVE_SETUP.md)";
    case SignInErrorKind::Cancelled: return "sign-in was cancelled";
    case SignInErrorKind::TimedOut: return "sign-in timed out";
    case SignInErrorKind::Denied: return "Google returned an error: " + text;
    case SignInErrorKind::StateMismatch: return "state mismatch: possible CSRF, sign-in aborted";
    case SignInErrorKind::PermissionNotGranted:
      return "Google Drive permission was not granted; please allow access to the files Quillmarrowex creates";
    case SignInErrorKind::NoRefreshToken: return "no refresh token was returned; please try again";
    // Failed and Network carry a complete message, so no prefix is added, unlike Denied, where
    // `text` is just Google's error code.
    case SignInErrorKind::Failed:
    case SignInErrorKind::Network: return text;
  }
  return text;
}

}  // namespace qmrx::sync::google_drive
