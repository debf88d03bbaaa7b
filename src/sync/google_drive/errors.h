#pragma once
// Errors of everything that talks to Google over HTTP for the synchronisation
// (DriveError) and of the browser sign-in (SignInError), with their fixed English
// display texts.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace qmrx::sync::google_drive {

// The tag order is shared with the sync pass's own error kinds.
enum class DriveErrorKind : std::uint16_t {
  Network = 0,
  Auth = 1,
  RateLimited = 2,
  Server = 3,
  NotFound = 4,
  AlreadyExists = 5,
  Forbidden = 6,
  ChangeTokenExpired = 7,
  Api = 8,
  Other = 9,
};

struct DriveError {
  DriveErrorKind kind = DriveErrorKind::Other;
  std::uint16_t status = 0;  // Server and Api only
  std::string text;          // the kinds that carry a text

  static DriveError network(std::string text) { return {DriveErrorKind::Network, 0, std::move(text)}; }
  static DriveError auth(std::string text) { return {DriveErrorKind::Auth, 0, std::move(text)}; }
  static DriveError rate_limited(std::string text) { return {DriveErrorKind::RateLimited, 0, std::move(text)}; }
  static DriveError server(std::uint16_t status, std::string text) {
    return {DriveErrorKind::Server, status, std::move(text)};
  }
  static DriveError not_found() { return {DriveErrorKind::NotFound, 0, {}}; }
  static DriveError already_exists() { return {DriveErrorKind::AlreadyExists, 0, {}}; }
  static DriveError forbidden(std::string text) { return {DriveErrorKind::Forbidden, 0, std::move(text)}; }
  static DriveError change_token_expired() { return {DriveErrorKind::ChangeTokenExpired, 0, {}}; }
  static DriveError api(std::uint16_t status, std::string text) { return {DriveErrorKind::Api, status, std::move(text)}; }
  static DriveError other(std::string text) { return {DriveErrorKind::Other, 0, std::move(text)}; }

  // The kinds the request loop retries.
  bool is_retryable() const {
    return kind == DriveErrorKind::Network || kind == DriveErrorKind::RateLimited || kind == DriveErrorKind::Server;
  }

  // The display text ("Google Drive server error 503: Backend Error").
  std::string to_string() const;

  friend bool operator==(const DriveError&, const DriveError&) = default;
};

template <class T>
using DriveResult = std::expected<T, DriveError>;

enum class SignInErrorKind : std::uint8_t {
  NotConfigured = 0,
  Cancelled = 1,
  TimedOut = 2,
  Denied = 3,
  StateMismatch = 4,
  PermissionNotGranted = 5,
  NoRefreshToken = 6,
  Failed = 7,
  Network = 8,
};

struct SignInError {
  SignInErrorKind kind = SignInErrorKind::Failed;
  std::string text;  // Denied (Google's error code), Failed and Network

  std::string to_string() const;

  friend bool operator==(const SignInError&, const SignInError&) = default;
};

}  // namespace qmrx::sync::google_drive
