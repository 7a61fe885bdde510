// The console texts of d88cut, byte for byte. They live beside the set
// they name, so that d88cut, d88info and the page print the same bytes.
//
// The Japanese texts are Shift_JIS, written here as escaped bytes (the
// comment above each shows the text and what it says). Their blanks and
// full stop are ASCII, and each ends in one line feed, which the console's
// text mode turns into the platform's line end.
#ifndef D88SET_MESSAGES_H
#define D88SET_MESSAGES_H

namespace d88set {

// "Usage: %s [d88file]\n", %s being the program name as invoked.
inline constexpr char kUsage[] = "Usage: %s [d88file]\n";

// "cutting ... %s\n": the named file is about to be written.
inline constexpr char kCutting[] = "cutting ... %s\n";

// "%d 枚めで プログラムディスク を認識しました.\n": the Nth disk is the program disk
inline constexpr char kProgramDiskFound[] =
    "%d \x96\x87\x82\xDF\x82\xC5 "
    "\x83\x76\x83\x8D\x83\x4F\x83\x89\x83\x80\x83\x66\x83\x42\x83\x58\x83\x4E "
    "\x82\xF0\x94\x46\x8E\xAF\x82\xB5\x82\xDC\x82\xB5\x82\xBD.\n";

// "%d 枚めで キャンペーンディスク を認識しました.\n": the Nth disk is the campaign disk
inline constexpr char kCampaignDiskFound[] =
    "%d \x96\x87\x82\xDF\x82\xC5 "
    "\x83\x4C\x83\x83\x83\x93\x83\x79\x81\x5B\x83\x93\x83\x66\x83\x42\x83\x58\x83\x4E "
    "\x82\xF0\x94\x46\x8E\xAF\x82\xB5\x82\xDC\x82\xB5\x82\xBD.\n";

// "%d 枚めで マップコレクション・キャンペーンディスク を認識しました.\n":
// the Nth disk is the map collection campaign disk
inline constexpr char kMapDiskFound[] =
    "%d \x96\x87\x82\xDF\x82\xC5 "
    "\x83\x7D\x83\x62\x83\x76\x83\x52\x83\x8C\x83\x4E\x83\x56\x83\x87\x83\x93\x81\x45\x83\x4C\x83"
    "\x83\x83\x93\x83\x79\x81\x5B\x83\x93\x83\x66\x83\x42\x83\x58\x83\x4E "
    "\x82\xF0\x94\x46\x8E\xAF\x82\xB5\x82\xDC\x82\xB5\x82\xBD.\n";

// The recognition lines, in the order of the set's kinds (program,
// campaign, map collection campaign disk).
inline constexpr const char* kDiskFoundMessages[] = {kProgramDiskFound, kCampaignDiskFound,
                                                     kMapDiskFound};

// "ファイルをオープンできません.\n": the image file cannot be opened
inline constexpr char kCannotOpen[] =
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x83\x49\x81\x5B\x83\x76\x83\x93\x82\xC5\x82\xAB\x82"
    "\xDC\x82\xB9\x82\xF1.\n";

// "ファイルを読み込めません.\n": reading the image file failed (an I/O error,
// not its end)
inline constexpr char kCannotRead[] =
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x93\xC7\x82\xDD\x8D\x9E\x82\xDF\x82\xDC\x82\xB9\x82"
    "\xF1.\n";

// "%s を最後まで読めませんでした.\n": the file's run could not be read to its end
inline constexpr char kCannotReadToEnd[] =
    "%s "
    "\x82\xF0\x8D\xC5\x8C\xE3\x82\xDC\x82\xC5\x93\xC7\x82\xDF\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82"
    "\xB5\x82\xBD.\n";

// "%s を作成できません.\n": the file cannot be created or put in place
inline constexpr char kCannotCreate[] =
    "%s \x82\xF0\x8D\xEC\x90\xAC\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1.\n";

// "%s を書き込めません.\n": the file cannot be written
inline constexpr char kCannotWrite[] =
    "%s \x82\xF0\x8F\x91\x82\xAB\x8D\x9E\x82\xDF\x82\xDC\x82\xB9\x82\xF1.\n";

}  // namespace d88set

#endif  // D88SET_MESSAGES_H
