// Seeds of the sync simulation that once found a fault in the engine, each run on every
// build. A seed names a whole scenario: the steps change if the simulation's own random
// choices change, so a seed added here is checked to fail without its fix first.

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

#include "support/sync_sim/sim_scenario.h"

namespace qmrx::testing::sim {
namespace {

using Themes = ScenarioOptions::Themes;

struct RegressionSeed {
  std::uint64_t seed;
  bool killed_passes;
  std::string_view fault;
  // The themes there were when the seed was found: later ones give some seeds other steps.
  Themes themes = Themes::First;
  // Whether the kinds of step added since the first seeds were kept were there too.
  bool newer_steps = false;
};

const RegressionSeed kSeeds[] = {
    {35, false, "two folders renamed into each other's place on Drive shifted their numbered names forever"},
    {290, false, "a root folder create whose reply was lost made a second root folder"},
    {2083, false, "a conflict copy after a case-only folder rename made the old folder again"},
    {2497, false, "a conflict copy after a case-only folder rename made the old folder again"},
    {1351, false, "a recovered upload pushed the local note over an edit made on Drive since"},
    {3745, false, "a recovered upload pushed the local note over an edit made on Drive since"},
    {102190, false, "a download after a case-only folder rename made the old folder again"},
    {303510, false, "a deleted note's conflict copy was taken for the note moved and overwritten"},
    // Timing-dependent: the second write had to fall in the scan's clock tick.
    {14603, false, "a window save within the clock tick of the last scan was hidden by the hash cache"},
    {202663, false, "a note moved onto the name of a note whose file was gone shared that note's entry"},
    {100242, false, "a note deleted in the window, then another renamed onto its name, came back as a numbered copy"},
    {310069, false, "a note deleted in the window, then another renamed onto its name, came back as a numbered copy"},
    {1000144, true, "an upload carried out by a killed pass, then edited and deleted for good on Drive, came back"},
    {2000050, true, "a note uploaded by a killed pass and deleted here before the next pass came back"},
    {2000093, true, "a push carried out by a killed pass, then deleted on Drive, was uploaded again"},
    {4100038, true, "a note deleted in the window, then another renamed onto its name, came back as a numbered copy"},
    {4000238, true, "a push carried out by a killed pass, then edited on Drive, was kept as a conflict and came back"},
    {10008780, false, "a folder deleted here was trashed on Drive with a note moved into it there since"},
    {10004208, false, "an edit pushed into a note another device trashed meanwhile was deleted here as synced"},
    {10016149, false, "the pending count of an offline pass dropped a deleted note from the cache, so its lost upload came back"},
    {11013793, true, "a folder deleted here that also held a note tracked elsewhere was never trashed on Drive"},
    {11018307, true, "a note kept against a folder trashed on Drive meanwhile was uploaded into the trashed folder"},
    {11007992, true, "a note deleted here was trashed on Drive over an edit made there while the pass ran"},
    {7005149, false, "a note renamed in the window while the pass deleted it for Drive's deletion came back under the new name"},
    {10002557, false, "a folder moved here into a folder moved into it on Drive left the two trees apart for ever"},
    {11006829, true, "a push carried out by a killed pass, built on elsewhere, then edited on Drive by hand, was kept as a conflict and came back"},
    {16001152, true, "a note uploaded by a killed pass, then moved in the window and edited on Drive, came back"},
    // The simulation's own expectation was wrong here: an unrecorded write edited over by
    // hand on Drive, with the tags that told so gone before its device's next pass.
    {13003567, false, "a lost push edited over by hand on Drive, then deleted there for good, was counted as back"},
    {231, true, "a folder made here and linked to the Drive folder of its name was counted as lost when another device's deletion of that folder arrived", Themes::StartUp},
    {1229, true, "a folder made here and linked to the Drive folder of its name was counted as lost when another device's deletion of that folder arrived", Themes::StartUp},
    {70, false, "a device whose changes feed expired stayed on the old root folder taken out of Drive's trash, not on the one that replaced it", Themes::StartUp},
    // The simulation's own expectation was wrong here: a third party wrote into the root
    // folder the user had trashed, and a device leaving that folder merged its notes into the
    // new one, bringing back what was deleted there since.
    {57, false, "a note written into the trashed root folder was counted as lost", Themes::StartUp},
    {1000004, true, "a note written into the trashed root folder was counted as lost", Themes::StartUp},
    {1000109, true, "a note written into the trashed root folder was counted as lost", Themes::StartUp},
    {1000110, true, "a note written into the trashed root folder was counted as lost", Themes::StartUp},
    {1000162, true, "a note deleted in the new root folder, brought back by a device merging into it from the trashed one, was counted as back", Themes::StartUp},
    {700432, false, "the synced Todo note under a name of another letter case, back in place of the start's Todo, was counted as back", Themes::StartUp},
    {700484, false, "the Todo note a start wrote into a folder found missing was taken for the untouched Todo renamed elsewhere, and the rename went to Drive unasked", Themes::StartUp},
    {700907, false, "a device's copy of a text all were set up with, renamed on Drive before that device's first sync, was counted as back when the renamed note was deleted", Themes::StartUp},
    {701608, false, "a new root folder made by the pass after the one that saw the old one trashed did not name it, so the devices went back to the old one when it came out of the trash", Themes::StartUp},
    {1000020, true, "notes deleted on a device whose copies of them another device trashed as duplicates came back from the copies that stayed", Themes::StartUp},
    {11002433, true, "a lost push edited over by hand on Drive, then uploaded over, was counted as back"},
    {10016385, false, "a push replaced unseen by an overlapping pass, then edited on Drive by hand, was pulled over and lost"},
    {15000118, false, "a note another device made between the check and the trash of its folder went to the trash"},
    {15000551, false, "an edit another device pushed between the check and the trash of a note went to the trash"},
    {15013476, false, "an edit another device pushed between the check and the trash of a note went to the trash"},
    {16000703, true, "a note made in a folder trashed meanwhile was recorded as synced, then deleted here"},
    {16003984, true, "a note moved here that Drive also held in a folder trashed since counted as deleted everywhere"},
    {18000373, true, "a note another device made in a sub-folder between the check and the trash of its folder went to the trash"},
    {13000674, false, "a new note was uploaded onto the name of a Drive note too large to download, dropped in the same plan"},
    {15017680, false, "a new note was uploaded onto the name of a Drive note too large to download, dropped in the same plan"},
    {13018838, false, "a note renamed onto the name of a Drive note too large to download left two Drive items of one name"},
    {13000937, false, "a folder moved here into a folder that lay inside it on Drive through a second parent was refused for ever"},
    {16000519, true, "a note a killed download wrote, then edited over on another device, was sent back over the newer version"},
    {19501462, true, "a note a killed download wrote, then edited by hand on Drive, was sent back over the newer version"},
    {17009301, false, "a local move into a folder renamed in letter case in the window made the old folder again"},
    {21002864, false, "a note renamed onto the name of a Drive note too large to download never reached Drive while both said synced"},
    {19003979, false, "a note renamed onto the name of a Drive note too large to download never reached Drive while both said synced"},
    {22001753, true, "a note a killed download wrote, then trashed on Drive, was uploaded again"},
    {22005588, true, "a note a killed download wrote, then trashed on Drive, was uploaded again"},
    {22004524, true, "a note a killed download wrote, then trashed on Drive after edits built on it, was uploaded again"},
    {22000479, true, "a new note a killed download wrote, then trashed on Drive, was uploaded again"},
    {24012135, true, "a pull a killed pass wrote, then edited over on Drive by a program that does not tag, was sent back as this device's edit"},
    {24004854, true, "a pull a killed pass wrote, then deleted for good on Drive, was uploaded again"},
    {24005161, true, "a new note a killed download wrote, then deleted for good on Drive, was uploaded again"},
    {24000197, true, "a note a killed download wrote was uploaded again after its folder was trashed on Drive"},
    {23108959, false, "a folder deleted here went to the trash with a note whose own trash was refused for an edit made meanwhile"},
    {24111004, true, "a folder deleted here went to the trash with a note whose own trash was refused for an edit made meanwhile"},
    {23015250, false, "an edit pushed into a note trashed meanwhile was taken for a version Drive deleted and went to the trash"},
    {25019712, false, "a note renamed in the window just before the pass moved its folder was taken for a new note after Drive deleted it"},
    {28016401, true, "a conflict copy renamed in the window during the pass that made it was not known as a conflict's side"},
    {24110350, true, "a note a killed download wrote came back after its folder was deleted here before the next pass"},
    {24215126, true, "a note a killed download wrote came back after it was deleted here before the next pass"},
    {24209452, true, "a note a killed pull wrote, then edited here before the next pass, kept Drive's version beside the edit"},
    {28009332, true, "a note renamed in the window just before the pass deleted it as Drive did came back with its deleted version, as the name it left was taken meanwhile"},
    {28012078, true, "a download took the case-twin of a name another program gave a note during the pass, which then never synced"},
    {121036, false, "a note that yielded its name on Drive inside a folder merged into the older of its name was renamed back, and the older note took a numbered name", Themes::StartUp},
    {121854, false, "a note that yielded its name on Drive inside a folder merged into the older of its name was renamed back, and the older note took a numbered name", Themes::StartUp},
    {3000847, true, "a note that yielded its name on Drive inside a folder merged into the older of its name was renamed back, and the older note took a numbered name", Themes::StartUp},
    {200925, false, "a note renamed here while its copy uploaded twice by overlapping first syncs was still on Drive came back at its old name from the copy", Themes::StartUp},
    // The device whose upload was the older has no evidence that the newer upload is its
    // note's copy (Drive made it after that device agreed on its own), so the newer may now
    // stay as the note; the seed still checks that nothing else comes back or is lost.
    {201273, false, "a note deleted here whose older copy of two uploaded by overlapping first syncs was its own came back from the newer copy", Themes::StartUp},
    {201368, false, "a note deleted here while its copy uploaded twice by overlapping first syncs was still on Drive came back from the copy", Themes::StartUp},
    {120352, false, "the Todo note a start wrote into a folder found emptied was taken for the synced Todo named in another letter case, and the rename went to Drive unasked", Themes::StartUp},
    // The simulation's own expectation was wrong here: a folder made on one device while
    // another device's deletion of the Drive folder of its name waited for permission was
    // linked to that folder, and went with it once the deletion was allowed.
    {3001724, true, "a folder made while another device's deletion of the Drive folder of its name waited was counted as lost", Themes::StartUp},
    {40001330, false, "the Todo placeholder renamed in letter case in the window, over a folder found emptied, gave way to Drive's Todo through conflict copies every cycle", Themes::StartUp},
    {122383, false, "a note made again with the name and text of one another device deleted unseen was taken for a download of the deleted version and went to the Trash", Themes::StartUp},
    // The simulation's own expectation was wrong here: a device's folder moved before its
    // first sync goes up as a folder of its own, so the copies in it are notes of their own.
    {1701271, true, "a device's copy of a text all were set up with, in a folder it renamed before its first sync, was counted as back when the note at the old place was edited", Themes::StartUp},
    // The simulation's own expectation was wrong here: a folder made where one left behind
    // the program's back, or moved where one was deleted, may be taken for that folder.
    {3001114, true, "a folder made where one was renamed behind the program's back, taken for it and trashed with it on Drive, was counted as lost", Themes::StartUp},
    {40101431, true, "a folder renamed onto the name of a folder deleted here with its notes folder, taken for it and deleted as Drive did, was counted as lost", Themes::StartUp},
    {37002161, true, "a note whose upload reply a killed pass lost, renamed in the window, came back with the version another device replaced and deleted"},
    {151025, false, "a note deleted on the device whose copy of it from an overlapping first sync was still on Drive came back from that copy", Themes::StartUp},
    // The simulation's own expectation was wrong here: a device's own copy of a text every
    // device was set up with, which its first sync uploads beside the note that moved away
    // from its place, is a note of its own; an edit or a deletion at that place may reach
    // either of the two.
    {120316, false, "a device's own copy of a text all were set up with, left where the note moved away from, was counted as the note when one of the two was deleted", Themes::StartUp},
    {120356, false, "a device's own copy of a text all were set up with, left where the note moved away from, was counted as the note when one of the two was edited", Themes::StartUp},
    {121755, false, "a device's own copy of a text all were set up with, left where the note moved away from, was counted as the note when one of the two was deleted", Themes::StartUp},
    {122393, false, "a device's own copy of a text all were set up with, left where the note's folder moved away from, was counted as the note when one of the two was edited", Themes::StartUp},
    {122704, false, "a device's own copy of a text all were set up with, left where the note's folder moved away from, was counted as the note when one of the two was deleted", Themes::StartUp},
    // The simulation's own expectation was wrong here: Drive held one version in two files
    // (the uploads of devices whose first syncs overlapped, or a device's own copy uploaded
    // beside the note that moved away), and a third party changed one of them.
    {121021, false, "an edit on Drive of one of two uploads of a note was counted as replacing the other", Themes::StartUp},
    {3000282, true, "an edit on Drive of one of two uploads of a note was counted as replacing the other", Themes::StartUp},
    {3001429, true, "a deletion on Drive of one of two uploads of a note was counted as deleting the other", Themes::StartUp},
    {3001764, true, "an edit on Drive of one of two uploads of a note was counted as replacing the other", Themes::StartUp},
    // The simulation's own expectation was wrong here: of three devices, two set up with one
    // text and one with another, the third device's first sync sent that text over the item
    // whose twin had just yielded its name as a conflict copy holding the same text; an edit
    // on the twin's device reached the copy, not the note.
    {144709, false, "a conflict copy of the very text its note was given was counted as the only holder of that text", Themes::StartUp},
    {145656, false, "a conflict copy of the very text its note was given was counted as the only holder of that text", Themes::StartUp},
    // The simulation's own expectation was wrong here: a note or folder renamed on one device
    // while Drive still held both devices' uploads of its notes leaves their name and their
    // twins, so the two are two notes from then on.
    {120075, false, "a note renamed on one device and deleted on another while Drive held both devices' uploads of it was counted as back under the new name", Themes::StartUp},
    {146641, false, "a folder renamed behind the program's back on one device while Drive held both devices' uploads of its notes, one of them then edited, was counted as the only note", Themes::StartUp},
    {3000589, true, "a pass killed between an expired feed and the new listing left its device on the old root folder taken out of the trash", Themes::StartUp},
    {3000776, true, "a pass killed between an expired feed and the new listing left its device on the old root folder taken out of the trash", Themes::StartUp},
    {3001695, true, "a pass killed between an expired feed and the new listing left its device on the old root folder taken out of the trash", Themes::StartUp},
    {3001421, true, "a first pass killed after choosing the root folder and before listing it left its device on that folder once replaced and taken out of the trash", Themes::StartUp},
    // The simulation's own expectation was wrong here: a folder only Drive held went to the
    // trash with the root folder the user trashed, and the devices went on in a new one.
    {3001626, true, "a folder made on Drive in the root folder the user trashed was counted as lost", Themes::StartUp},
    // The simulation's own expectation was wrong here: a folder made where Drive held one of
    // its name is linked to it, and went where another device had moved that one meanwhile.
    {3146927, true, "a folder made here and linked to the Drive folder of its name, moved on another device, was counted as lost", Themes::StartUp},
    // The simulation's own expectation was wrong here: a folder made where one was deleted on
    // another device, before that deletion reached Drive, was linked to the Drive folder and
    // went with it.
    {3119427, false, "a folder made here and linked to the Drive folder of its name, deleted on another device, was counted as lost", Themes::StartUp},
    // The simulation's own expectation was wrong here: a folder renamed behind the program's
    // back and deleted, then made again under its old name, is the tracked folder to the engine.
    {3116028, false, "a folder made again where the tracked one left unseen, which followed a rename on Drive, was counted as lost", Themes::StartUp},
    // The simulation's own expectation was wrong here: a note moved behind the program's back
    // into a folder that Drive had renamed since is at home under the folder's new name too.
    {411063, false, "a conflict copy moved behind the program's back into a folder renamed on Drive, then edited there, was counted as a new copy of Drive's version from the other device", Themes::StartUp},
    {5200616, true, "a folder inside one made twice on Drive, once emptied, was never trashed, so Drive kept two folders of one name", Themes::StartUp},
    // The simulation's own expectation was wrong here: a folder made on one device where a
    // Drive folder arrived by a rename before that device's next pass is linked to it, as two
    // folders of one place meeting for the first time, and goes where that one goes.
    {3100238, true, "a folder made here, linked to the Drive folder renamed onto its name and trashed with it there, was counted as lost", Themes::StartUp},
    {3201547, false, "a folder made here, linked to the Drive folder renamed onto its name in the new root folder, deleted with it on another device, was counted as lost", Themes::StartUp},
    {411288, false, "a folder made here, linked to the Drive folder renamed onto its name in other letter case, renamed behind the program's back on another device, was counted as lost", Themes::StartUp},
    // The simulation's own expectation was wrong here: a folder moved behind the program's back
    // where one was deleted is taken for that one, and what it holds goes where that one went.
    {132950, false, "the folders in a folder moved behind the program's back where one was deleted, taken for it and renamed as Drive did, were counted as lost and as made by nobody", Themes::StartUp},
    // The simulation's own expectation was wrong here: a note moved behind the program's back
    // into a folder another device renamed is in that folder, wherever its name now is.
    {521512, false, "a note deleted elsewhere, moved behind the program's back into a folder renamed on another device and edited, was counted at a place it was never given", Themes::StartUp},
    {153388, false, "a note that yielded its name inside a folder merged into the older of its name was refused its move to the conflict copy's name, then renamed back, and an edit of the copy ended at the note's name", Themes::StartUp},
    {163345, false, "a note that yielded its name inside a folder merged into the older of its name was refused its move to the conflict copy's name, then renamed back, and an edit of the copy on Drive ended at the note's name", Themes::StartUp},
    // The simulation's own expectation was wrong here: a note moved behind the program's
    // back into a folder whose parent Drive had renamed, its text edited over elsewhere, was
    // followed to the folder's old place only.
    {130831, false, "a note moved unseen into a folder whose parent Drive renamed was counted at a place it was never given", Themes::StartUp},
    // The simulation's own expectation was wrong here: of three devices, a first sync sent
    // one device's text over the item another device follows, whose own text differed, and a
    // third device's upload of the same text stayed beside it; that device renamed its note
    // before pulling, so the two uploads parted and are two notes from then on.
    {8400089, false, "a text Drive held twice at a place a device's note left, before that device pulled it, was counted as back when one of the two was edited", Themes::StartUp},
    // The simulation's own expectation was wrong here: of three devices, the first device's
    // upload of a text yielded its name as a conflict copy; the third device's first sync then
    // sent its own copy of that text over the note, and the first device's file at the note's
    // place, tracked by that upload, may be either of the two.
    {154049, false, "a note deleted on the device whose upload of it had yielded its name as a conflict copy, while the note held the same text, was counted as back", Themes::StartUp},
    // The simulation's own expectation was wrong here: a device renamed its file whose upload
    // had yielded its name as a conflict copy that it had not seen yet; the engine tracks the
    // file by that upload, so the copy goes to the new name.
    {3018101, true, "a note renamed on the device whose upload of it had yielded its name as a conflict copy, then edited there, was counted as an edit of the copy at its old name", Themes::StartUp},
    // The simulation's own expectation was wrong here: Drive renamed one of two devices'
    // uploads of a text while the other device's edit of its own upload was not yet sent; the
    // file renamed keeps the text as a note of its own.
    {3101159, true, "a text Drive held twice, one file of it renamed there while the other device's edit of its own was on its way, was counted as the edited note's at the new name", Themes::StartUp},
    {8408811, false, "a note deleted with its folder on the device whose own upload of it another device trashed as a duplicate came back from the copy that stayed, moved out of that folder on Drive since", Themes::StartUp},
    {3016730, true, "a note deleted on the device whose own upload of it another device trashed as a duplicate came back from the copy that stayed, renamed on Drive since", Themes::StartUp},
    {7004144, true, "a note edited and moved on the device whose own upload of it another device trashed as a duplicate came back with its old text from the copy that stayed, moved on Drive since", Themes::All},
    {5201355, true, "a note renamed or edited on the device whose own upload of it another device trashed as a duplicate came back at the old name from the copy that stayed, renamed on Drive or left at that name", Themes::StartUp},
    // The simulation's own expectation was wrong here: a device's own copy of a text all were
    // set up with, left where the note moved away from on Drive, keeps the text when the note,
    // edited elsewhere, is edited at its old place on a device that has not pulled the move.
    {6500585, true, "a device's own copy of a text all were set up with, left where the note moved away from, was counted as the note edited on a device that had not seen the move", Themes::All},
    // The simulation's own expectation was wrong here: a note whose file on Drive met an older
    // file of its name taken out of Drive's trash yields the name as a copy named for the
    // device that uploaded it, with an edit made to it since.
    {632435, false, "a note that yielded its name to a file taken out of Drive's trash, edited on another device, was counted as a conflict copy named for the wrong device", Themes::All},
    // The simulation's own expectation was wrong here: a note uploaded where a refused rename
    // left it yielded its name as a conflict copy; the device, not having seen the copy,
    // renamed its file, and the copy went there with the edit Drive made to it.
    {621902, false, "a conflict copy of a later upload, renamed on its device behind the program's back before it saw the copy, was counted at a place it was never given", Themes::All},
    // The simulation's own expectation was wrong here: a note from Drive whose name a note too
    // large to sync holds on a device stays there at a numbered name of it.
    {6301809, true, "a numbered note every device and Drive hold, beside a note too large to sync at the plain name, was left out of the comparison on one side only", Themes::All},
    {623117, false, "a note renamed on Drive onto the name a note too large to sync holds on a device, kept there at a numbered name, was counted as a difference between the devices", Themes::All},
    // The simulation's own expectation was wrong here: a note renamed behind the program's
    // back, whose old name a new note took before the next pass, is a new note to the engine,
    // which an edit made on Drive to the renamed note meanwhile does not reach.
    {623069, false, "a note renamed behind the program's back, its old name taken by a new note before the next pass, was counted as back when Drive edited the note meanwhile", Themes::All},
    // The simulation's own expectation was wrong here: a folder renamed behind the program's
    // back onto the name of a Drive folder that another device had moved away, not yet on
    // Drive, is linked to that folder by its device's next pass, and goes with it.
    {6301625, true, "a note in a folder renamed behind the program's back onto the name of a Drive folder another device was moving was counted at a place it was never given", Themes::All},
    // The simulation's own expectation was wrong here: a folder its device's running pass had
    // just made on Drive went to Drive's trash with the folder holding it.
    {623862, false, "the simulation itself crashed on a note moved behind the program's back before any pass ended", Themes::All},
    {621482, false, "a folder made behind the program's back, sent to Drive by a pass during which its parent there was trashed, was counted as lost", Themes::All},
    {622925, false, "a folder made behind the program's back, sent to Drive by a pass during which its parent there was trashed, was counted as lost", Themes::All},
    // The simulation's own expectation was wrong here: a pass of a device gone offline takes
    // nothing to Drive, so a folder made there meets a Drive folder renamed onto its name later
    // as one made where that folder arrives, is linked to it, and goes where it goes.
    {5100746, true, "a folder made behind the program's back on a device gone offline, linked to the Drive folder renamed onto its name and deleted with it on another device, was counted as lost", Themes::StartUp},
    {5300208, true, "a folder made on a device gone offline, linked to the Drive folder renamed onto its name, which took another device's rename of it, was counted as lost", Themes::StartUp},
    // Timing-dependent: the two deletions had to fall in one second. Also the simulation's
    // own, when a pass killed after it carried out Drive's deletion of a folder, before
    // recording it, left the folder tracked: one made there then was counted as lost when it
    // went with that deletion.
    {5002218, true, "a note deleted elsewhere could not go to the program's Trash in the second a note named as its folder went there, so it stayed", Themes::StartUp},
    // The simulation's own expectation was wrong here: a device moved behind the program's back
    // its file whose upload, edited on Drive or not, another device's pass then made a conflict
    // copy of; the device's next pass sent the move over the copy's name (its own name wins a
    // rename on both sides), so the copy and Drive's edits of it went where the file went.
    {8502018, true, "a note moved behind the program's back on the device whose upload of it then yielded its name as a conflict copy, edited on Drive, was counted as the copy's at its new place", Themes::StartUp},
    // The simulation's own expectation was wrong here: a note renamed in letter case only
    // behind the program's back was taken for the note that left its place, itself, and so
    // took the places of a conflict copy of its version; edits of that copy then counted as
    // edits of the note.
    {7001052, false, "a note holding the text of a conflict copy, renamed in letter case behind the program's back, was counted as back once the copy was edited on two devices", Themes::All},
    // The simulation's own expectation was wrong here (when the copies fall in one second): a
    // device deleted the conflict copy its first sync made before sending it, and the other
    // device's conflict on the same version made a copy of the same name, numbered beside a
    // third copy whose name differs only in letter case.
    {6000145, true, "another device's conflict copy of a version, named as a copy deleted where only its device had it, was counted as that copy back", Themes::All},
    // The simulation's own: a folder only Drive held, gone to the trash with the root folder,
    // was still expected where a device's rename of the folder above it put it.
    {1206084, false, "a folder only Drive held, trashed with the root, was expected where a rename above it put it", Themes::All},
    // The simulation's own expectation was wrong here: a pass run during one of another
    // device's requests made a conflict copy of the version that device's pass had just
    // pushed, rightly named for that device; the simulation read which device Drive names for
    // each version only between passes, and that pass's next push replaced the version first.
    {9900035, false, "of a note edited here, elsewhere and on Drive while passes overlapped, a conflict copy named for one device was counted as holding a version Drive held only from the other", Themes::All},
    // The simulation's own expectation was wrong here (in most kill timings): a conflict copy
    // made in a folder another device had renamed, not yet sent, was placed under the
    // folder's old name only; edited, it reached that device under the new name and was taken
    // for a new copy of the edit.
    {8400473, true, "a conflict copy of a conflict copy, made in a folder renamed elsewhere and edited since, was counted as a new copy named for a device Drive never held the edit from", Themes::All},
    // The simulation's own: a folder a device made before its first sync, then moved with a
    // note it was set up with, was still expected at its old place beside the new one.
    {1210925, false, "a folder made before the first sync and moved with a set-up note was expected at its old place too", Themes::All},
    // The simulation's own expectation was wrong here: a device made a folder where Drive held
    // another device's folder renamed onto that name, which its next pass linked to that
    // folder, as it links any folder of its place it meets there; the folder then went with
    // it when its maker deleted it under its old name.
    {8400481, true, "a folder made where Drive held a folder renamed onto its name, linked to it, was counted as lost when the device that had made that folder deleted it under its old name", Themes::All},
    // A pass killed once it made a conflict copy, before recording it, left nothing that said
    // so: the next pass met the conflict again and, the user having edited the copy since,
    // copied Drive's version a second time at a numbered name. The copy's write is now
    // journalled and recorded by the next pass's recovery (in some kill timings only).
    {6400442, true, "a conflict copy a killed pass wrote here, edited before the next pass, was made again by that pass at a numbered name with the version it copied", Themes::All},
    // The simulation's own, as 9900035: a first sync run during another pass's request copied a
    // version that pass had just pushed, rightly named for its device, before anything read
    // Drive's tag of it.
    {7000487, true, "a conflict copy made during overlapping passes was counted as holding a version Drive held only from the other device", Themes::All},
    // The simulation's own: a pass of a device gone offline reached Drive through a fault set
    // for it that let its first requests through, and took a folder there that the
    // simulation counted as never sent.
    {12010771, true, "a folder an offline device's pass took to Drive through a fault that let requests through was counted as lost", Themes::All},
    // Two Drive folders that held each other (an item given a second parent) kept the trash
    // of one of them listing them for ever: the pass never ended.
    {1208601, false, "the trash of a folder in a loop of Drive parents never ended", Themes::All},
    // Timing-dependent: the pass had to be killed between a rename here and its record.
    {12006221, true, "a note a killed pass moved onto the name of a note deleted here, before that deletion reached Drive, was taken for that note's edit and pushed over its last version", Themes::All},
    // The simulation's own expectation was wrong here: a device carried a folder into the
    // root folder made in place of the trashed one, where Drive had renamed another device's
    // folder onto its name before the pass that merged it in; that pass linked the two, as it
    // links any folder of its place it meets there, and the folder went with the other when
    // its maker deleted it under its old name.
    {12002974, true, "a folder carried into a new root folder, linked to a Drive folder renamed onto its name, was counted as lost when that one was deleted under its old name", Themes::All},
    // The simulation's own, as 9900035 and 7000487.
    {12012275, true, "a conflict copy made during overlapping passes was counted as holding a version Drive held only from the other device", Themes::All},
    // Overlapping first syncs: one device's push replaced another's just-pushed version of a
    // note unseen, then Drive trashed the note; the other device followed that deletion and
    // put its own version, which nobody had deleted, in its trash.
    {1209100, false, "a version an upload replaced unseen went to the trash when Drive deleted the replacement", Themes::All},
    // The simulation's own expectation was wrong here: of overlapping first syncs, a device's
    // upload yielded its name as a conflict copy, which Drive renamed before the device's next
    // pass; the device's note, edited meanwhile, followed its Drive item there.
    {1207853, false, "a note whose upload became a conflict copy, renamed on Drive before its device passed again, was expected only at its old name", Themes::All},
    // Timing-dependent (a few kill timings in a hundred): the pass was killed after writing a
    // first sync's conflict copy and before recording it, and the copy was edited before the
    // next pass.
    {12001586, true, "a first sync's conflict copy a killed pass wrote, edited before the next pass, was made again at a numbered name with the version it copied", Themes::All},
    // The simulation's own expectation was wrong here: a device edited a conflict copy, another
    // device's conflict copied that edit, and after the root folder was trashed the first
    // device's merge into the new root sent its edit back over the copy. The simulation then
    // checked the first copy's name against the device of the second copy's version.
    {1215510, false, "a conflict copy holding a device's own edit of it, sent back by its first sync into a new root, was counted as a copy of that edit named for the wrong device", Themes::All},
    // The simulation's own expectation was wrong here (in a few kill timings): a device's
    // first pass, killed half-way, had linked a note every device was set up with; the device
    // then moved it behind the program's back, which its next pass sent as the note's move,
    // so another device's edit of the note went with it. The simulation took every such move
    // before a finished first sync for a new note of the device's own.
    {12014394, true, "a set-up note a killed first pass had linked, moved behind the program's back, was counted as a new note, so an edit of it elsewhere was counted as at a place it was never given", Themes::All},
    // The simulation's own: a note deleted in a folder before a sync, the folder then
    // renamed and a note made at the moved place; the engine took it for the deleted one,
    // whose record had followed the folder, and its edit replaced the old version elsewhere.
    {12016641, true, "a note made in a renamed folder where a note deleted before the rename had been was counted as removed without going to the trash when it replaced that note elsewhere", Themes::All},
    // The simulation's own: a folder moved where another device had deleted a Drive folder,
    // the deletion still on its way, may be linked to that folder and go with it, as a folder
    // made there may.
    {16000324, true, "a folder renamed onto the place of a Drive folder whose deletion was on its way was counted as lost when it went with it", Themes::All},
    // The simulation's own: Drive moved a note into a folder while a device's pass that
    // sends the device's rename of it (the name alone, as the note stayed in its folder there)
    // ran; Drive gave the note the new name in the folder it had moved it to.
    {17000361, true, "a note renamed here and moved on Drive while the pass sending the rename ran was counted as at a place it was never given, under the new name in Drive's folder", Themes::All},
    // A conflict copy deleted in the window while a pass ran, whose name a conflict copy the
    // same pass made in the same second then took: the next cycle took the new copy for the
    // deleted one's edit and pushed it over that one's Drive version.
    {17006519, true, "a conflict copy took the name of a copy deleted during its pass and replaced that copy's version on Drive instead of its deletion sending it to the trash", Themes::All},
    // The simulation's own: a file with a second parent on Drive, trashed, its first parent
    // then deleted for good, comes back out of the trash in the second one.
    {1804210, false, "a file taken out of Drive's trash into its second parent, its first deleted for good, was counted as at a place it was never given", Themes::All},
    // The simulation's own: a device's conflict copy of a version it did not keep, named for
    // the device that had written that version, was taken for that device's own upload
    // yielding its name, so it followed that device's rename of its note; an edit or deletion
    // at the note's place then took the version from the copy, which still rightly held it.
    {16002266, true, "a conflict copy of a version replaced since, made by another device and named for the device that then renamed its note, was counted as that version back", Themes::All},
    {17005598, true, "a conflict copy of a version replaced since, made by another device and named for the device that then renamed its note, was counted as that version back", Themes::All},
    // Found before the engine's mend of a note deleted here before its twice-uploaded copies
    // settled, and listed unexplained: a device deleted a note its overlapping first sync had
    // uploaded, and its next pass fetched the other device's upload of it at a numbered name.
    {3011887, true, "a note deleted before the overlapping first syncs' two uploads of it settled came back from the other upload at a numbered name", Themes::All},
    // The simulation's own (when the two copies' names fall in one second): Drive renamed a
    // conflict copy onto its note's name; another device's first sync copied that version anew
    // under the copy's old name beside its own note; a device gone offline, not having seen the
    // rename, deleted its file of the old copy. The simulation took the new copy for the old one.
    {16001867, true, "a first sync's copy of a conflict copy renamed onto its note's name, bearing that copy's old name, was counted as the copy a device deleted unseen there", Themes::All},
    // A conflict copy a killed pass made under the name of a copy deleted here in the same
    // second, whose deletion had not reached Drive, was taken for that copy edited.
    {18015518, true, "a conflict copy made at the name of a note whose deletion was on its way was pushed into that note's Drive item, over the version another device held", Themes::All},
    // A note renamed here onto the name of a note deleted here but edited elsewhere, and
    // edited on two devices, yielded the name to that note's older Drive item under a copy's
    // name for the device whose version its item held, then sent this device's edit there.
    {1602234, false, "a note that yielded its name holding an edit of its own was named for the device of the version Drive had copied away", Themes::All},
    // The simulation's own expectation was wrong here: three devices' first syncs overlapped;
    // a third device's pass made the two uploads of a note's shared text copies named for
    // their devices; the first device edited its note before passing again, Drive deleted its
    // upload's copy for good, and its next pass took the other upload's copy for its note and
    // sent the edit there.
    {1218553, false, "a note whose upload's copy Drive deleted, edited before its device passed again, was not expected at the copy of the other upload of its text", Themes::All},
    // The simulation's own expectation was wrong here (in most timings): a note whose own name
    // was a copy's, moved on another device and edited on Drive; a device that had not pulled
    // the edit still held the old version at the old place, which the simulation took for a
    // new conflict copy, so that device's edit of it was not expected where the note went.
    {1603200, false, "a device's stale version of a note named as a conflict copy was taken for a new copy, and its edit of the note was counted as that copy named for the wrong device", Themes::All},
    // The simulation's own: a file moved behind the program's back onto the name of a note
    // deleted there, which the engine takes for that note edited, while Drive deleted the
    // moved note's own file for good before the device's next pass: the version stays.
    {18009173, true, "a version a device moved unseen onto a deleted note's place, its own Drive file deleted for good meanwhile, was counted as deleted content back", Themes::All},
    // The simulation's own: a device's file of a Drive note that another device's pass
    // renamed to a conflict copy's name (the note yielding its name) follows it at the
    // device's next pass, with the edit the user made to it meanwhile: the copy's own version.
    {18017952, true, "a device's edit of a Drive note another device's pass had given a conflict copy's name was counted as a copied version, named for the wrong device", Themes::All},
    // A push whose reply was cut short, sent by the pass that also took another device's
    // rename of the note; the user deleted the note before the next pass, whose recovery
    // found no digest of it under its new name and took Drive's copy, this device's own
    // version, for an edit made elsewhere.
    {1818138, false, "a version the device pushed, reply lost, then deleted there, came back as an edit made elsewhere", Themes::All},
    // A pass killed between moving a note Drive had trashed into the program's Trash and
    // dropping its entry: the next pass took the note for one deleted here and trashed it on
    // Drive again, after Drive had taken it back out of its trash.
    {18019307, true, "a note removed here to follow Drive's trash, killed before its record, was trashed on Drive again after Drive had restored it", Themes::All},
    // The simulation's own: a device's pass moved its edited file of a conflict copy that
    // another device renamed onto its note's name there, and copied Drive's version of it
    // under the copy's old name in the same second; that copy was taken for the renamed one.
    {19005609, true, "a copy of a renamed copy's Drive version, made under its old name by a device that followed the rename with an edit, was taken for the renamed copy, so an edit of that version elsewhere was counted as its end", Themes::All},
    // The simulation's own: the device making a note again had a killed pass's creation of
    // that name left to recover, whose Drive file another device's first sync filled with the
    // very text and whose deletion trashed it; the recovery takes the note for agreed with
    // that file, so the deletion reaches it.
    {19000529, true, "a note made again with the text of a Drive file another device deleted, where the maker's killed pass had left that file's creation to recover, was expected to stay", Themes::All},
    // The simulation's own: a device's note whose upload (by a killed pass, Drive writing over
    // it or not) yielded its name as a conflict copy elsewhere is tracked by that upload, and
    // the device's next pass may send the note's unmoved name over the copy's; the copy's
    // edits made meanwhile go there with it.
    {19103444, true, "a conflict copy's edit was counted as misplaced at the name of the note whose upload it was, which that note's device sent back over it", Themes::All},
    // A conflict copy Drive renamed elsewhere, which a device renamed onto its note's name
    // behind the program's back and edited there after Drive got its version: another
    // device's edit of its own file of the copy conflicts with Drive's version, copied under
    // the copy's old name in the same second.
    {1906818, false, "a conflict copy of a version a renamed copy held on Drive at its note's name, replaced there since, was taken for the renamed copy come back under its old name", Themes::All},
    // The simulation's own: a third device's pass gave a Drive note another device had edited
    // a conflict copy's name for that device; a device whose own edit of the note had not
    // reached Drive follows the item at its next pass, keeps its edit there and copies Drive's
    // version anew beside it.
    {1921266, false, "a device's edit Drive never had of a note another device's pass had given a conflict copy's name was counted as a copied version, named for the wrong device", Themes::All},
    // The simulation's own: a device's pass kept Drive's version of a note it had edited as a
    // new conflict copy, named for that same device (Drive's edit kept the file's tag), and
    // sent its edit over the note. The note was taken for one whose upload became the copy, so
    // it followed the copy when Drive renamed its folder; another device's copy of the note's
    // version, made at the copy's name, was then taken for that note behind.
    {1921765, false, "a conflict copy of a note's version, made at the name of an edit-edit conflict's copy, was counted as a replaced version come back", Themes::All},
    // The simulation's own: a folder moved into its letter-case twin is known by the twin's
    // place and its own below it; a later move, or a folder following one, put the places
    // given there below themselves again, nesting them further each time until the run had
    // no memory left.
    {1906824, false, "a folder moved into its letter-case twin made the simulation's places grow without end", Themes::All},
    // The simulation's own: a device's first pass, cut short half-way, had linked the folder
    // every device was set up with; the device then renamed it in the window, which its next
    // pass sent as the folder's move, taking the other devices' notes in it along. The
    // simulation took every such folder move before a finished first sync for a folder of the
    // device's own, so it still owed the folder, and an edit of a note in it, at the old place.
    {20000585, true, "a set-up folder a first pass cut short had linked, renamed there, was counted as a new folder, so the old one and an edit in it were counted as missing and misplaced", Themes::All},
    // A device's move of a note into a folder that another device's overlapping pass had
    // just trashed on Drive: that trash never saw the note, which lay only in the trash
    // until the next passes deleted it on both devices.
    {2008648, false, "a note moved into a folder another device trashed just before ended only in the trashes", Themes::All},
    // The simulation's own: a device deleted its conflict copy (named "cloud", holding Drive's
    // edit of it) while another device got the copy from Drive; the root folder then went to
    // the trash before the deletion reached Drive. With Drive's tree gone, the other device's
    // file of the deleted copy was taken for a new copy of Drive's edit, named for no device
    // that wrote it.
    {2001096, false, "a deleted conflict copy another device got from Drive was taken for a new copy once the root folder went to the trash", Themes::All},
    // The simulation's own: a device renamed its file of a conflict copy onto the note's name
    // behind the program's back (or deleted it, then renamed the note, which also held the
    // copy's version, in letter case), while the copy's Drive item got an edit tagged for
    // another device: the pass fetched that edit back under the copy's name. That file is the
    // copy itself, named for the device of the version first copied, not a copy made anew.
    {20017489, true, "a conflict copy renamed onto its note's name while Drive edited it, back under its old name with that edit, was taken for a copy made anew of the edit, named for the wrong device", Themes::All},
    {20012573, true, "a first sync's conflict copy, edited on another device and deleted here meanwhile, back under its name with that edit, was taken for a copy made anew of the edit once its note was renamed in letter case", Themes::All},
    // The simulation's own: a device whose rename of a folder Drive moved was raced by a new
    // note at the target uploads that note beside the folder, under the same name. A third
    // party trashing one of the two trashed both, and the model counted only the one the
    // place named first.
    {20007850, true, "a third party's trash of a folder on Drive also took a note of the same name beside it, and the model missed the folder's deletion", Themes::All},
    // The simulation's own: a device deleted a note and moved behind the program's back a
    // conflict copy, renamed on Drive meanwhile, onto the note's name, where it had once
    // deleted the copy's version too; the moved file, taken for the deleted note, also took
    // the places of the copy it left, so another device's deletion of the copy's Drive file
    // seemed to reach it.
    {2003914, false, "a conflict copy moved behind the program's back onto a note deleted on its device was counted as back after another device deleted the copy's own file", Themes::All},
    // The simulation's own: a device's pass, its file edited while the pass ran, kept Drive's
    // version of the note as a new conflict copy and sent its edit over the note. The copy was
    // taken for Drive's item renamed to its name, so that edit became one of its versions too;
    // another device's copy of the edit then gave the note the first copy's place, and a later
    // copy of the note's version at that copy's name, numbered, was counted as the note behind.
    {2018631, false, "a copy of a note's version, made at the name of an edit-edit conflict's copy, was counted as a replaced version come back", Themes::All},
    // The simulation's own: a device deleted a conflict copy that Drive had edited, and its
    // pass trashed the copy on Drive while another device, which had only ever held Drive's
    // edit there, still held it. That file was taken for a copy made anew of the edit, named
    // for the wrong device, once Drive took the copy out of its trash.
    {20019823, true, "a conflict copy Drive edited, deleted on one device while another still held the edit, was taken for a copy made anew of the edit once Drive untrashed it", Themes::All},
    // The simulation's own: folders whose names differ only in a number ("WORK (2)") share a
    // place, so one renamed to a name another folder in it bears was known at a place below
    // itself; each later move, or folder following one, carried those places into each other
    // again, until the run had no memory left.
    {20009374, true, "folders renamed onto the name of a folder inside them made the simulation's places grow without end", Themes::All},
    // The same, found by the sweep of the mended engine: the run took all the memory it was
    // allowed before the mend above, and passes with it.
    {21000123, true, "folder places grew without end, as for the seed before", Themes::All},
    // The simulation's own, from the mend of 1906824: a folder moved into a folder another
    // device had renamed onto the mover's own name was taken for one lying in itself, as if
    // the move went into its letter-case twin.
    {21010062, true, "a folder moved into one renamed elsewhere onto its own name was counted as a folder nobody made", Themes::All},
    // The simulation's own: a device renamed a note behind the program's back, a pass sent
    // that, then renamed it back and made a note of the old name's letter-case twin in the
    // window. The engine took the new note for the renamed one edited and the file moved back
    // for a new note; Drive's edit of the note meanwhile went to a conflict copy. The file
    // moved back, taken for itself at its old name, was given every name of its note, so
    // Drive's edit was counted as replacing its text.
    {2006263, false, "a note renamed unseen back to a name it had, its other name taken by a new note before the next pass, was counted as back when Drive edited the note meanwhile", Themes::All},
};

void expect_seed_passes(const RegressionSeed& seed) {
  ScenarioOptions options;
  options.seed = seed.seed;
  options.themes = seed.themes;
  options.newer_steps = seed.newer_steps;
  if (seed.killed_passes) options.pass_runner = QMRX_SIM_PASS_RUNNER;
  const auto result = run_scenario(options);
  EXPECT_TRUE(result.passed) << seed.fault << "\n" << describe_failure(seed.seed, result);
}

class SyncSimulationRegression : public ::testing::TestWithParam<RegressionSeed> {};

TEST_P(SyncSimulationRegression, SeedPasses) { expect_seed_passes(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Seeds, SyncSimulationRegression, ::testing::ValuesIn(kSeeds),
                         [](const ::testing::TestParamInfo<RegressionSeed>& info) {
                           return "seed_" + std::to_string(info.param.seed);
                         });

}  // namespace
}  // namespace qmrx::testing::sim
