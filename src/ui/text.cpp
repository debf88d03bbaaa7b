// The bilingual UI text table: Traditional Chinese first, then English, same order.
#include "ui/text.h"

#include <algorithm>
#include <array>

// The update site's host, named in the update button's hover text.
#ifndef QMRX_UPDATE_HOST
#define QMRX_UPDATE_HOST "quillmarrowex.invalid"
#endif

namespace qmrx::ui {

using namespace std::string_view_literals;

namespace {
// The order of the entries is a contract: callers pass bare numbers, and the trailing numbers are
// comments the compiler does not check. A text added, removed or moved in one half needs the same
// change at the same place in the other, with kUiTextCount to match, or the two languages drift
// apart. Some runs are reached by adding an offset and must stay together and in order: 112 to 122
// for the sync states, 231 to 233 and 276 to 278 for the blue, red and grey schemes. Entry 222
// joins neighbouring literals, so QMRX_UPDATE_HOST has to expand to a string literal.
constexpr std::array<std::string_view, 2 * kUiTextCount> kTable = {
    // Traditional Chinese
    "檔案總管"sv,  // 0
    "在系統檔案總管開啟筆記資料夾"sv,  // 1
    "重新整理"sv,  // 2
    "新建"sv,  // 3
    "新資料夾"sv,  // 4
    "編輯"sv,  // 5
    "存檔"sv,  // 6
    "取消"sv,  // 7
    "UTF8 重新載入"sv,  // 8
    "放大"sv,  // 9
    "縮小"sv,  // 10
    "換行"sv,  // 11
    "備份"sv,  // 12
    "立即備份"sv,  // 13
    "從備份還原…"sv,  // 14
    "還原/匯入"sv,  // 15
    "隱藏搜尋面板"sv,  // 16
    "顯示搜尋面板"sv,  // 17
    "開啟備份資料夾"sv,  // 18
    "匯入舊版資料…"sv,  // 19
    "中/En"sv,  // 20
    "主題"sv,  // 21
    "設定"sv,  // 22
    "關於"sv,  // 23
    "代辦事項"sv,  // 24
    "插入 ----"sv,  // 25
    "插入 ===="sv,  // 26
    "衝突"sv,  // 27
    "筆記"sv,  // 28
    "開啟"sv,  // 29
    "更名"sv,  // 30
    "搬移至…"sv,  // 31
    "刪除"sv,  // 32
    "在檔案總管中顯示"sv,  // 33
    "在此新增筆記"sv,  // 34
    "在此新增資料夾"sv,  // 35
    "（空）"sv,  // 36
    "確定"sv,  // 37
    "關閉"sv,  // 38
    "名稱："sv,  // 39
    "檔名："sv,  // 40
    "新名稱："sv,  // 41
    "目標資料夾："sv,  // 42
    "（根目錄）"sv,  // 43
    "搬移"sv,  // 44
    "確認刪除"sv,  // 45
    "確定要刪除此檔案？"sv,  // 46
    "確定要刪除此資料夾及其所有內容？"sv,  // 47
    "項目會移到資源回收筒，可以復原。"sv,  // 48
    "請輸入名稱以確認："sv,  // 49
    "刪除完成"sv,  // 50
    "已搬移"sv,  // 51
    "已更名"sv,  // 52
    "已存檔"sv,  // 53
    "已建立"sv,  // 54
    "尚未儲存"sv,  // 55
    "目前的筆記有尚未儲存的修改。"sv,  // 56
    "儲存"sv,  // 57
    "不儲存"sv,  // 58
    "錯誤"sv,  // 59
    "此檔案不是有效的 UTF-8，編輯並存檔會將無法辨識的字元替換掉。仍要編輯嗎？"sv,  // 60
    "仍要編輯"sv,  // 61
    "此檔案已被其他程式或同步更新。"sv,  // 62
    "此檔案已在外部變更，而你有尚未儲存的修改。"sv,  // 63
    "重新載入"sv,  // 64
    "保留我的修改"sv,  // 65
    "另存成副本"sv,  // 66
    "此檔案已被刪除或搬移。"sv,  // 67
    "磁碟上的檔案在你編輯期間被修改了。要怎麼處理？"sv,  // 68
    "覆蓋"sv,  // 69
    "大型檔案：編輯可能較慢。"sv,  // 70
    "唯讀"sv,  // 71
    "編輯中"sv,  // 72
    "從左側選擇筆記，或按「新建」。"sv,  // 73
    "行"sv,  // 74
    "欄"sv,  // 75
    "字元"sv,  // 76
    "就緒"sv,  // 77
    "搜尋關鍵字："sv,  // 78
    "不分大小寫"sv,  // 79
    "搜尋目前檔案"sv,  // 80
    "搜尋全部檔案"sv,  // 81
    "搜尋中…"sv,  // 82
    "搜尋完成，找到 {n} 筆結果"sv,  // 83
    "搜尋已取消（{n} 筆）"sv,  // 84
    "結果過多，只顯示前 {n} 筆"sv,  // 85
    "停止"sv,  // 86
    "歷史"sv,  // 87
    "清除歷史"sv,  // 88
    "沒有結果"sv,  // 89
    "備份完成："sv,  // 90
    "備份失敗："sv,  // 91
    "從備份還原"sv,  // 92
    "新增檔案"sv,  // 93
    "會被覆蓋的檔案"sv,  // 94
    "內容相同（略過）"sv,  // 95
    "不安全而略過的項目"sv,  // 96
    "覆蓋現有的檔案（否則只還原不存在的檔案）"sv,  // 97
    "還原前會自動建立目前筆記的備份。"sv,  // 98
    "還原"sv,  // 99
    "還原完成：寫入 {w} 個檔案，略過 {s} 個。"sv,  // 100
    "匯入舊版 Larkspurdle"sv,  // 101
    "請選擇舊版 Larkspurdle 的資料夾（含 Notepad 資料夾與 start.txt）"sv,  // 102
    "將匯入"sv,  // 103
    "已存在且相同（略過）"sv,  // 104
    "名稱重複，將以新名稱匯入"sv,  // 105
    "同時匯入字體大小、語言與搜尋歷史"sv,  // 106
    "匯入後立即上傳到 Google Drive"sv,  // 107
    "原始資料只會被讀取，不會被修改或刪除。"sv,  // 108
    "匯入"sv,  // 109
    "匯入完成：{c} 個新檔案，{r} 個改名，{i} 個略過。"sv,  // 110
    "同步"sv,  // 111
    "僅本機"sv,  // 112
    "登入中…"sv,  // 113
    "已連線 Google Drive"sv,  // 114
    "同步中…"sv,  // 115
    "已同步"sv,  // 116
    "離線"sv,  // 117
    "同步已暫停"sv,  // 118
    "有衝突"sv,  // 119
    "需要重新登入"sv,  // 120
    "同步錯誤"sv,  // 121
    "等待確認"sv,  // 122
    "Google 帳號"sv,  // 123
    "上次成功同步"sv,  // 124
    "待同步項目"sv,  // 125
    "衝突"sv,  // 126
    "最近錯誤"sv,  // 127
    "立即同步"sv,  // 128
    "暫停"sv,  // 129
    "繼續"sv,  // 130
    "使用 Google 登入"sv,  // 131
    "登出"sv,  // 132
    "切換帳號"sv,  // 133
    "取消登入"sv,  // 134
    "已在瀏覽器開啟 Google 登入頁面，完成後會自動回到這裡。"sv,  // 135
    "登出 Google"sv,  // 136
    "登出後本機筆記會保留，只是不再同步。"sv,  // 137
    "同時撤銷 Quillmarrowex 對 Google Drive 的授權"sv,  // 138
    "從未"sv,  // 139
    "同步紀錄"sv,  // 140
    "尚未設定 Google OAuth Client ID，請參考 docs/GOOGLE_DRIVE_SETUP.md。"sv,  // 141
    "大量刪除確認"sv,  // 142
    "此次同步將刪除 {n} 個筆記（共 {t} 個）。這可能是誤刪或資料夾被移動。被刪除的檔案會進入垃圾桶。要繼續嗎？"sv,  // 143
    "允許刪除並同步"sv,  // 144
    "先不要"sv,  // 145
    "筆記儲存在這台電腦，以及你授權的 Google Drive「Quillmarrowex」資料夾。Quillmarrowex 沒有任何伺服器，也不會分享你的筆記。"sv,  // 146
    "衝突處理"sv,  // 147
    "沒有衝突。"sv,  // 148
    "這台電腦"sv,  // 149
    "另一個版本"sv,  // 150
    "保留本機版本"sv,  // 151
    "保留雲端/另一版本"sv,  // 152
    "兩者都保留"sv,  // 153
    "手動合併"sv,  // 154
    "儲存合併結果"sv,  // 155
    "衝突副本"sv,  // 156
    "原始筆記已不存在"sv,  // 157
    "知道了"sv,  // 158
    "同步通知"sv,  // 159
    "一般"sv,  // 160
    "編輯器"sv,  // 161
    "雲端同步"sv,  // 162
    "服務："sv,  // 163
    "狀態："sv,  // 164
    "本機筆記資料夾："sv,  // 165
    "選擇資料夾"sv,  // 166
    "使用預設位置"sv,  // 167
    "自動同步"sv,  // 168
    "啟用"sv,  // 169
    "同步間隔："sv,  // 170
    "分鐘"sv,  // 171
    "衝突處理："sv,  // 172
    "保留兩份"sv,  // 173
    "裝置名稱（衝突檔名使用）："sv,  // 174
    "語言："sv,  // 175
    "跟隨系統"sv,  // 176
    "淺色"sv,  // 177
    "深色"sv,  // 178
    "字體大小："sv,  // 179
    "顯示行號"sv,  // 180
    "啟動時開啟："sv,  // 181
    "代辦事項"sv,  // 182
    "上次開啟的筆記"sv,  // 183
    "刪除保護："sv,  // 184
    "確認對話框"sv,  // 185
    "輸入名稱確認"sv,  // 186
    "不確認（仍進資源回收筒）"sv,  // 187
    "刪除時移到系統資源回收筒"sv,  // 188
    "OAuth Client ID（進階）："sv,  // 189
    "OAuth Client Secret（桌面版非機密，可留空）："sv,  // 190
    "已變更筆記資料夾。同步會重新比對本機與雲端，不會刪除任何檔案。"sv,  // 191
    "開啟同步垃圾桶"sv,  // 192
    "資料位置："sv,  // 193
    "套用"sv,  // 194
    "外觀"sv,  // 195
    "檔案"sv,  // 196
    "語言"sv,  // 197
    "主題與配色"sv,  // 198
    "顯示"sv,  // 199
    "啟動"sv,  // 200
    "Notepad 目錄（筆記存放位置）"sv,  // 201
    "刪除"sv,  // 202
    "資料位置"sv,  // 203
    "Google 帳號"sv,  // 204
    "同步選項"sv,  // 205
    "OAuth 用戶端"sv,  // 206
    "其他"sv,  // 207
    "回到預設"sv,  // 208
    "瀏覽…"sv,  // 209
    "開啟資料夾"sv,  // 210
    "預設位置："sv,  // 211
    "按「確定」後改用新的目錄。原目錄裡的筆記不會被搬移或刪除；若要沿用，請先把檔案複製過去（或用「還原」）。已登入同步時，雲端的筆記會下載到新目錄。"sv,  // 212
    "無法使用這個 Notepad 目錄："sv,  // 213
    "未登入時，Quillmarrowex 是完整的本機筆記軟體。"sv,  // 214
    "找不到系統憑證儲存區，登入狀態不會被保存。"sv,  // 215
    "檢查更新"sv,  // 216
    "正在檢查…"sv,  // 217
    "已是最新版本"sv,  // 218
    "有新版本："sv,  // 219
    "前往下載頁"sv,  // 220
    "無法檢查更新："sv,  // 221
    "連到 " QMRX_UPDATE_HOST " 查詢最新版本（只送出程式名稱、平台與目前版本）"sv,  // 222
    "Quillmarrowex — 簡單、快速、本機優先的筆記軟體，支援 Google Drive 同步。"sv,  // 223
    "內部資料（同步資料庫、垃圾桶）"sv,  // 224
    "中文字型："sv,  // 225
    "進階"sv,  // 226
    "Google Drive 權限範圍："sv,  // 227
    "drive.file（建議，只存取本程式建立的檔案）"sv,  // 228
    "drive（完整存取，需 Google 嚴格審查）"sv,  // 229
    "配色："sv,  // 230
    "淡藍色"sv,  // 231
    "淡紅色"sv,  // 232
    "淡灰色"sv,  // 233
    "剪下"sv,  // 234
    "複製"sv,  // 235
    "複製選取的文字 (Ctrl+C)"sv,  // 236
    "已複製"sv,  // 237
    "貼上"sv,  // 238
    "全選"sv,  // 239
    "Quillmarrowex 已經在執行中。"sv,  // 240
    "由 {} 製作"sv,  // 241
    "更新網站在時限內沒有回應。"sv,  // 242
    "無法連線到更新網站。"sv,  // 243
    "更新網站回覆錯誤（{}）。"sv,  // 244
    "筆記或它的衝突副本在顯示之後已被修改，這次沒有做任何變更。下面顯示的是目前的內容，請再選擇一次。"sv,  // 245
    "無法啟動同步："sv,  // 246
    "不會匯入"sv,  // 247
    "{n} 個未匯入。"sv,  // 248
    "名稱過長"sv,  // 249
    "名稱不可用"sv,  // 250
    "筆記資料夾中的路徑經過符號連結"sv,  // 251
    "名稱不是 UTF-8"sv,  // 252
    "無法讀取"sv,  // 253
    "不是一般檔案"sv,  // 254
    "設定檔過大"sv,  // 255
    "資料夾超過 128 層"sv,  // 256
    "路徑過長"sv,  // 257
    "筆記資料夾中有檔案佔用了它路徑上資料夾的名稱"sv,  // 258
    "名稱衝突而略過"sv,  // 259
    "備份中另有只差大小寫的同名項目"sv,  // 260
    "備份中有同名的資料夾"sv,  // 261
    "筆記資料夾中有同名的資料夾"sv,  // 262
    "預覽之後，筆記資料夾中已出現同名的項目"sv,  // 263
    "{n} 個項目無法讀取，沒有放入備份："sv,  // 264
    "無法讀取而略過的項目"sv,  // 265
    "還原中途停止，已寫入 {w} 個檔案："sv,  // 266
    "備份中前面已有同名的項目"sv,  // 267
    "名稱標示為 UTF-8，實際上不是"sv,  // 268
    "使用無法解開的壓縮方式"sv,  // 269
    "已加密"sv,  // 270
    "項目標頭遺失或與備份的目錄不符"sv,  // 271
    "無法從備份讀取"sv,  // 272
    "原有的筆記無法讀取、不在安全備份中，因此沒有覆蓋"sv,  // 273
    "無法儲存設定："sv,  // 274
    "隱藏、暫存或系統用的名稱"sv,  // 275
    "深藍色"sv,  // 276
    "深紅色"sv,  // 277
    "深灰色"sv,  // 278
    // English
    "Explorer"sv,  // 0
    "Open the notes folder in the file manager"sv,  // 1
    "Refresh"sv,  // 2
    "New"sv,  // 3
    "New Folder"sv,  // 4
    "Edit"sv,  // 5
    "Save"sv,  // 6
    "Cancel"sv,  // 7
    "Reload UTF-8"sv,  // 8
    "Zoom In"sv,  // 9
    "Zoom Out"sv,  // 10
    "Wrap"sv,  // 11
    "Backup"sv,  // 12
    "Back up now"sv,  // 13
    "Restore from backup…"sv,  // 14
    "Restore"sv,  // 15
    "Hide search panel"sv,  // 16
    "Show search panel"sv,  // 17
    "Open backups folder"sv,  // 18
    "Import old Larkspurdle…"sv,  // 19
    "En/中"sv,  // 20
    "Theme"sv,  // 21
    "Settings"sv,  // 22
    "About"sv,  // 23
    "Todo List"sv,  // 24
    "Insert ----"sv,  // 25
    "Insert ===="sv,  // 26
    "Conflicts"sv,  // 27
    "Notes"sv,  // 28
    "Open"sv,  // 29
    "Rename"sv,  // 30
    "Move To…"sv,  // 31
    "Delete"sv,  // 32
    "Show in file manager"sv,  // 33
    "New note here"sv,  // 34
    "New folder here"sv,  // 35
    "(empty)"sv,  // 36
    "OK"sv,  // 37
    "Close"sv,  // 38
    "Name:"sv,  // 39
    "Name:"sv,  // 40
    "New name:"sv,  // 41
    "Target folder:"sv,  // 42
    "(Root)"sv,  // 43
    "Move"sv,  // 44
    "Confirm Delete"sv,  // 45
    "Are you sure you want to delete this file?"sv,  // 46
    "Delete this folder and everything in it?"sv,  // 47
    "The item goes to the recycle bin and can be restored."sv,  // 48
    "Type the name to confirm:"sv,  // 49
    "Deleted."sv,  // 50
    "Moved."sv,  // 51
    "Renamed."sv,  // 52
    "Saved."sv,  // 53
    "Created."sv,  // 54
    "Unsaved changes"sv,  // 55
    "The current note has unsaved changes."sv,  // 56
    "Save"sv,  // 57
    "Don't save"sv,  // 58
    "Error"sv,  // 59
    "This file is not valid UTF-8. Saving will replace unreadable bytes. Edit anyway?"sv,  // 60
    "Edit anyway"sv,  // 61
    "This file was changed outside the editor (another program or sync)."sv,  // 62
    "This file changed on disk while you have unsaved edits."sv,  // 63
    "Reload"sv,  // 64
    "Keep my edits"sv,  // 65
    "Save as copy"sv,  // 66
    "This file was deleted or moved."sv,  // 67
    "The file on disk changed while you were editing. What should happen?"sv,  // 68
    "Overwrite"sv,  // 69
    "Large file: editing may be slow."sv,  // 70
    "Read-only"sv,  // 71
    "Editing"sv,  // 72
    "Select a note on the left or click New."sv,  // 73
    "Ln"sv,  // 74
    "Col"sv,  // 75
    "chars"sv,  // 76
    "Ready"sv,  // 77
    "Keyword:"sv,  // 78
    "Ignore Case"sv,  // 79
    "Search File"sv,  // 80
    "Search Folder"sv,  // 81
    "Searching…"sv,  // 82
    "Search completed. Found {n} results."sv,  // 83
    "Search cancelled ({n} results)."sv,  // 84
    "Too many results; showing the first {n}."sv,  // 85
    "Stop"sv,  // 86
    "History"sv,  // 87
    "Clear history"sv,  // 88
    "No results"sv,  // 89
    "Backup created: "sv,  // 90
    "Backup failed: "sv,  // 91
    "Restore from backup"sv,  // 92
    "New files"sv,  // 93
    "Files that would be overwritten"sv,  // 94
    "Identical (skipped)"sv,  // 95
    "Unsafe entries skipped"sv,  // 96
    "Overwrite existing files (otherwise only missing files are restored)"sv,  // 97
    "A backup of your current notes is created automatically before restoring."sv,  // 98
    "Restore"sv,  // 99
    "Restore finished: {w} files written, {s} skipped."sv,  // 100
    "Import old Larkspurdle"sv,  // 101
    "Choose the old Larkspurdle folder (with the Notepad folder and start.txt)"sv,  // 102
    "Will import"sv,  // 103
    "Already present (skipped)"sv,  // 104
    "Name exists, imported under a new name"sv,  // 105
    "Also import font size, language and search history"sv,  // 106
    "Upload to Google Drive right after import"sv,  // 107
    "The old files are only read; nothing is modified or deleted."sv,  // 108
    "Import"sv,  // 109
    "Import finished: {c} new, {r} renamed, {i} skipped."sv,  // 110
    "Sync"sv,  // 111
    "Local Only"sv,  // 112
    "Signing in…"sv,  // 113
    "Google Drive Connected"sv,  // 114
    "Syncing…"sv,  // 115
    "Synced"sv,  // 116
    "Offline"sv,  // 117
    "Sync Paused"sv,  // 118
    "Conflict"sv,  // 119
    "Authentication Required"sv,  // 120
    "Sync Error"sv,  // 121
    "Needs Confirmation"sv,  // 122
    "Google account"sv,  // 123
    "Last successful sync"sv,  // 124
    "Pending changes"sv,  // 125
    "Conflicts"sv,  // 126
    "Recent error"sv,  // 127
    "Sync Now"sv,  // 128
    "Pause"sv,  // 129
    "Resume"sv,  // 130
    "Sign in with Google"sv,  // 131
    "Sign Out"sv,  // 132
    "Switch account"sv,  // 133
    "Cancel sign-in"sv,  // 134
    "A Google sign-in page was opened in your browser; this window updates when you finish."sv,  // 135
    "Sign out of Google"sv,  // 136
    "Your local notes stay on this computer; they just stop syncing."sv,  // 137
    "Also revoke Quillmarrowex's access to Google Drive"sv,  // 138
    "Never"sv,  // 139
    "Sync log"sv,  // 140
    "Google OAuth Client ID is not configured; see docs/GOOGLE_DRIVE_SETUP.md."sv,  // 141
    "Confirm large deletion"sv,  // 142
    "This sync would delete {n} of {t} notes. This may be an accident or a moved folder. Deleted files go to the trash. Continue?"sv,  // 143
    "Allow and sync"sv,  // 144
    "Not now"sv,  // 145
    "Notes are stored on this computer and in the \"Quillmarrowex\" folder of the Google Drive you authorize. Quillmarrowex has no servers and never shares your notes."sv,  // 146
    "Resolve conflicts"sv,  // 147
    "No conflicts."sv,  // 148
    "This device"sv,  // 149
    "Other version"sv,  // 150
    "Keep local"sv,  // 151
    "Keep cloud / other"sv,  // 152
    "Keep both"sv,  // 153
    "Merge manually"sv,  // 154
    "Save merged result"sv,  // 155
    "Conflict copy"sv,  // 156
    "Original note no longer exists"sv,  // 157
    "Dismiss"sv,  // 158
    "Sync notices"sv,  // 159
    "General"sv,  // 160
    "Editor"sv,  // 161
    "Cloud Sync"sv,  // 162
    "Provider:"sv,  // 163
    "Status:"sv,  // 164
    "Local Notes Folder:"sv,  // 165
    "Choose Folder"sv,  // 166
    "Use default"sv,  // 167
    "Auto Sync"sv,  // 168
    "Enable"sv,  // 169
    "Sync Interval:"sv,  // 170
    "minutes"sv,  // 171
    "Conflict Policy:"sv,  // 172
    "Keep Both Copies"sv,  // 173
    "Device name (used in conflict file names):"sv,  // 174
    "Language:"sv,  // 175
    "System"sv,  // 176
    "Light"sv,  // 177
    "Dark"sv,  // 178
    "Font size:"sv,  // 179
    "Show line numbers"sv,  // 180
    "On startup open:"sv,  // 181
    "Todo"sv,  // 182
    "Last note"sv,  // 183
    "Delete protection:"sv,  // 184
    "Confirmation dialog"sv,  // 185
    "Type the name"sv,  // 186
    "No confirmation (still to recycle bin)"sv,  // 187
    "Move deleted items to the system recycle bin"sv,  // 188
    "OAuth Client ID (advanced):"sv,  // 189
    "OAuth client secret (not confidential for desktop apps, optional):"sv,  // 190
    "Notes folder changed. Sync will re-compare local and cloud files; nothing is deleted."sv,  // 191
    "Open sync trash folder"sv,  // 192
    "Data location:"sv,  // 193
    "Apply"sv,  // 194
    "Appearance"sv,  // 195
    "Files"sv,  // 196
    "Language"sv,  // 197
    "Theme and colours"sv,  // 198
    "Display"sv,  // 199
    "Startup"sv,  // 200
    "Notepad folder (where notes are stored)"sv,  // 201
    "Delete"sv,  // 202
    "Data location"sv,  // 203
    "Google account"sv,  // 204
    "Sync options"sv,  // 205
    "OAuth client"sv,  // 206
    "Other"sv,  // 207
    "Reset to defaults"sv,  // 208
    "Browse…"sv,  // 209
    "Open folder"sv,  // 210
    "Default: "sv,  // 211
    "Takes effect after OK. Notes in the old folder are not moved or deleted; copy them over (or use Restore) to keep using them. When signed in, notes from the cloud are downloaded into the new folder."sv,  // 212
    "Cannot use this Notepad folder:"sv,  // 213
    "Without signing in, Quillmarrowex works fully as a local notepad."sv,  // 214
    "No system credential store found; sign-in will not be remembered."sv,  // 215
    "Check for updates"sv,  // 216
    "Checking…"sv,  // 217
    "You have the latest version"sv,  // 218
    "New version available: "sv,  // 219
    "Open download page"sv,  // 220
    "Could not check for updates: "sv,  // 221
    "Asks " QMRX_UPDATE_HOST " for the latest version (sends only the app name, platform and current version)"sv,  // 222
    "Quillmarrowex — a simple, fast, local-first notepad with Google Drive sync."sv,  // 223
    "Internal data (sync db, trash)"sv,  // 224
    "CJK font: "sv,  // 225
    "Advanced"sv,  // 226
    "Google Drive scope:"sv,  // 227
    "drive.file (recommended, only files this app creates)"sv,  // 228
    "drive (full access, needs Google restricted-scope review)"sv,  // 229
    "Colour scheme:"sv,  // 230
    "Light blue"sv,  // 231
    "Light red"sv,  // 232
    "Light grey"sv,  // 233
    "Cut"sv,  // 234
    "Copy"sv,  // 235
    "Copy selected text (Ctrl+C)"sv,  // 236
    "Copied"sv,  // 237
    "Paste"sv,  // 238
    "Select All"sv,  // 239
    "Quillmarrowex is already running."sv,  // 240
    "by {}"sv,  // 241
    "The update site did not answer in time."sv,  // 242
    "Could not reach the update site."sv,  // 243
    "The update site answered with an error ({})."sv,  // 244
    "The note or its conflict copy changed after it was shown; nothing was changed. The pair is shown again as it is now: please choose again."sv,  // 245
    "Sync could not start: "sv,  // 246
    "Not imported"sv,  // 247
    "{n} not imported."sv,  // 248
    "name too long"sv,  // 249
    "name not allowed"sv,  // 250
    "a folder on its way in the notes folder is a symbolic link"sv,  // 251
    "name is not UTF-8"sv,  // 252
    "cannot be read"sv,  // 253
    "not a regular file"sv,  // 254
    "settings file too large"sv,  // 255
    "more than 128 folder levels deep"sv,  // 256
    "path too long"sv,  // 257
    "a file in the notes folder stands where a folder of its path should be"sv,  // 258
    "Name collisions (skipped)"sv,  // 259
    "another entry of the archive has this name in other letter case"sv,  // 260
    "the archive holds a folder of this name"sv,  // 261
    "a folder in the notes folder has this name"sv,  // 262
    "something took this name in the notes folder after the preview"sv,  // 263
    "{n} could not be read and were left out:"sv,  // 264
    "Entries that cannot be read (skipped)"sv,  // 265
    "The restore stopped after writing {w} files: "sv,  // 266
    "an earlier entry of the archive has this very name"sv,  // 267
    "its name is marked as UTF-8 but is not"sv,  // 268
    "packed with a compression method that cannot be unpacked"sv,  // 269
    "encrypted"sv,  // 270
    "its header is missing or differs from the archive's directory"sv,  // 271
    "cannot be read from the archive"sv,  // 272
    "the note there could not be read into the safety backup, so it was not replaced"sv,  // 273
    "The settings could not be saved: "sv,  // 274
    "hidden, temporary or system name"sv,  // 275
    "Dark blue"sv,  // 276
    "Dark red"sv,  // 277
    "Dark grey"sv,  // 278
};

}  // namespace

// Finds a text by arithmetic alone, without a search or a copy. The view points into a string
// literal, so it stays valid for the whole run and callers may keep it, also across a change of
// language, when it goes on showing the old language. The index must be below kUiTextCount, and
// nothing here checks it: with 279 texts in each half, index 279 would give the first English text
// for Chinese and lie past the end of the table for English. Code that computes an index bounds it
// first, as sync_state_look does with its test for 10.
std::string_view ui_text(config::Language language, std::size_t index) {
  // Chinese is the only value tested for, so whatever else the setting holds falls to the English
  // half. A third language would need a third block in the table, a larger array and a case here.
  const std::size_t column = language == config::Language::zh ? 0 : 1;
  // The halves lie one behind the other, so the column counts whole blocks of kUiTextCount. With
  // 279 texts each, index 115 is entry 0 * 279 + 115 = 115 in Chinese, "同步中…", and entry 1 * 279 +
  // 115 = 394 in English, "Syncing…".
  return kTable[column * kUiTextCount + index];
}

// Gives the index of a scheme's name, not the name itself, so the caller still picks the language
// by passing the result to ui_text. The same scheme has two names because each is called light or
// dark after the style it is shown in: the first scheme is "Light blue" in one and "Dark blue" in
// the other. The two runs of names must list the schemes in the same order, since one offset
// serves both.
std::size_t scheme_name_text(config::ColorScheme scheme, bool dark) {
  // Values above 2 are held at 2, the last name of the run, so an unknown scheme is called grey,
  // just as palette_for gives it the gray palette. A scheme value of 7 becomes 2; without the
  // limit it would name an unrelated text a few entries further on. The template argument is
  // spelled out because the two arguments differ in type, std::size_t and int, and std::min could
  // not deduce one. A fourth scheme needs a name in both runs and a higher limit here.
  const auto offset = std::min<std::size_t>(static_cast<std::size_t>(scheme), 2);
  // The parentheses matter: + binds tighter than ?:, so without them the offset would be added to
  // the light start only and each dark scheme would get the first dark name.
  return (dark ? kTextDarkSchemeNames : kTextLightSchemeNames) + offset;
}

// Replaces named placeholders such as {n} in a text, each occurrence of a key, and returns a new
// string. Names let a translation put its placeholders in any order or repeat one. The pairs are
// applied one after another, each to the result of the one before, so a value containing {t} is
// itself filled in if a later pair has the key t; the order of the pairs matters in that case.
// Placeholders without a pair stay in the text as they are, and no error is reported. The values
// are inserted as given, so numbers must already be formatted as text.
std::string fill_template(std::string_view text,
                          std::initializer_list<std::pair<std::string_view, std::string_view>> pairs) {
  // An owned copy, because the text usually views a table literal that cannot be changed. With no
  // pairs at all this copy is what the caller gets.
  std::string result(text);
  // The keys and values are views that are read but not stored, so the strings behind them need to
  // live only until the call returns. If a key is given twice the first pair wins, since it leaves
  // no placeholder for the second, unless its own value brings one in.
  for (const auto& [key, value] : pairs) {
    // The key is passed without braces, and they are added here: n becomes {n}. An empty key
    // becomes {} and so fits the bare braces of texts 241 and 244. The comparison is exact, letter
    // case included, so N does not fill {n}.
    std::string pattern;
    // The two extra bytes are the braces. This only avoids regrowing the string; the result does
    // not depend on it.
    pattern.reserve(key.size() + 2);
    pattern += '{';
    pattern += key;
    pattern += '}';
    // Each pair builds its output apart from the string being searched, so positions found in
    // result stay valid while values of other lengths go in. It is declared inside the loop so
    // that each pair starts with an empty one.
    std::string next;
    // Marks the first byte of result not yet carried over to next. What lies before it has been
    // copied or replaced, and at the end of the loop it marks the tail that is still to come.
    std::size_t from = 0;
    // The search runs over result, never over next, so a value that contains its own placeholder,
    // such as {n} for the key n, is inserted once and not expanded again; otherwise the loop would
    // not end. The search works on bytes, which suits the Chinese texts: in UTF-8 a brace is a
    // single byte that does not occur within a longer character, so no character is split.
    for (std::size_t at = result.find(pattern); at != std::string::npos; at = result.find(pattern, from)) {
      // Copies the stretch between the last placeholder and this one. In "Search completed. Found
      // {n} results." the placeholder is at 24, so the first 24 bytes go over. For a placeholder
      // at the very start, or two in a row, the length is 0 and nothing is added.
      next.append(result, from, at - from);
      // An empty value simply removes the placeholder; the spaces around it stay.
      next += value;
      // Skips the whole placeholder, braces included: in the example from 24 to 27. The pattern
      // has at least its two braces, so the position always moves forward and the loop comes to an
      // end.
      from = at + pattern.size();
    }
    // Adds what follows the last placeholder, in the example the 9 bytes of " results.". If the
    // key did not occur, from is still 0 and the text is copied whole, so the pair changes
    // nothing. If the text ends with the placeholder, from equals its size, which append accepts
    // and adds nothing for.
    next.append(result, from, std::string::npos);
    // The next pair searches this new string. Text 100 with w as 12 and s as 3 is first "Restore
    // finished: 12 files written, {s} skipped." and only after the second pair "Restore finished:
    // 12 files written, 3 skipped." Moving hands over the buffer instead of copying it, and next
    // is not used again before it goes out of scope.
    result = std::move(next);
  }
  return result;
}

}  // namespace qmrx::ui
