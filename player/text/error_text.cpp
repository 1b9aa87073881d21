// Plain words for the system's failures, as the player's messages give them.
#include "player/text/error_text.hpp"

#include <cctype>
#include <cerrno>
#include <cstring>

namespace huskal::player {

// Maps an errno value to a short lower-case phrase: the switch gives its own wording for the
// listed failures, with one answer where two codes come to the same for a user, and any other
// number falls through to the system's own text.
std::string plain_reason(int error_number) {
  switch (error_number) {
    case ENOENT: return "no such file";
    case EACCES:
    case EPERM: return "permission denied";
    case EISDIR: return "is a directory";
    case ENOTDIR: return "a part of the path is not a directory";
    case ENOSPC: return "the disk is full";
    case EDQUOT: return "the disk quota is used up";
    case EFBIG: return "the file has grown past the size limit for files";
    case EROFS: return "the file system is read-only";
    case ENAMETOOLONG: return "the name is too long";
    case ELOOP: return "too many symbolic links";
    case EMFILE:
    case ENFILE: return "too many files are open";
    case ENOMEM: return "out of memory";
    case EIO: return "input/output error";
    case ETXTBSY:
    case EBUSY: return "the file is busy";
    default: break;
  }
  std::string text = std::strerror(error_number);
  if (!text.empty()) {
    // Lowers the first letter alone, so "Broken pipe" becomes "broken pipe" and names later in the
    // text keep their capitals. The inner cast matters because tolower is undefined for a negative
    // char.
    text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  }
  return text;
}

}  // namespace huskal::player
