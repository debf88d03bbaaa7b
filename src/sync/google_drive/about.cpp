/*
 * Asks Drive for the account's email address and display name, and no other fields.
 */
#include "sync/google_drive/about.h"

namespace qmrx::sync::google_drive {

DriveResult<About> drive_about(const DriveClient& client) {
  return client.send_json<About>(DriveRequest::get("/drive/v3/about", {{"fields", "user(emailAddress,displayName)"}}));
}

}  // namespace qmrx::sync::google_drive
