#pragma once
// The changes feed: its start token and its pages (members of DriveClient, declared in
// client.h). Nothing else lives here.

#include "sync/google_drive/client.h"
