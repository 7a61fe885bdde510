// The closing hint of the text report: the command that joins images, each
// holding part of the set, into one image that d88cut reads whole.
#ifndef D88INFO_JOIN_HINT_H
#define D88INFO_JOIN_HINT_H

#include <string>
#include <vector>

#include "info/image_report.h"

namespace d88info {

// The hint's lines when the set is complete only across the images of
// `parts`, whose paths are `paths`; empty otherwise. `d88cut` is the
// command that runs d88cut: its name, or a path to it. The joined image
// gets a name that nothing in the current directory has, and the command
// refuses to overwrite a file that appears there before it is pasted.
// Where a path cannot be pasted as it is shown, or no name is free, the
// images are listed in their order instead, with a line that says why;
// so too where the current directory cannot be written. On Windows the
// command is given for cmd and for PowerShell (windowsJoinLines). Where one
// of the images is not a D88, `d88join` (a name or a path, as `d88cut`)
// joins them in place of cat or copy: it refuses by itself to write over a
// file that has the name.
std::string joinHint(const std::vector<JoinPart>& parts, const std::vector<std::string>& paths,
                     const std::string& d88cut, const std::string& d88join);

// The lines of the Windows hint: a line for cmd and one for PowerShell,
// each joining `images` in their order into `joined` unless a file has that
// name by then, and cutting it with `d88cut` (a path, or the name when the
// path cannot be pasted). Empty when the path of an image holds a
// character that either shell would take as its own.
std::string windowsJoinLines(const std::vector<std::string>& images, const std::string& joined,
                             const std::string& d88cut);

// The same with d88join (`d88join`, a path or the name) in place of copy.
std::string windowsD88joinLines(const std::vector<std::string>& images, const std::string& joined,
                                const std::string& d88cut, const std::string& d88join);

// The lines that show the d88put command (`d88put`, a name or a path, as
// `d88cut` above) that puts `files` back into `image`, writing a new image
// under a name nothing in the current directory has (put.d88, put-2.d88,
// ...), to paste as the join hint is: a line to paste, and on Windows one
// for cmd and one for PowerShell. Where a path cannot be pasted as it is
// shown, no name is free, or the current directory cannot be written, a
// line that says why in place of the command.
std::string putCommandLines(const std::string& d88put, const std::string& image,
                            const std::vector<std::string>& files);

}  // namespace d88info

#endif  // D88INFO_JOIN_HINT_H
