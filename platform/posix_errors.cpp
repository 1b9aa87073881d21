// The errno map: how a failed POSIX call becomes a DOS answer, by the kind of service.
#include "platform/posix_errors.hpp"

#include <cerrno>

namespace huskal::platform {

// Turns one errno value into either a Refusal, which carries a DOS code, or a CriticalError, which
// carries a number and the kind of device. Drive queries are settled before errno is looked at;
// for the rest the switch picks by errno. Cases that hold only for some services break out to a
// common end, where a failed transfer becomes critical and anything else is refused as access
// denied.
Failure failure_from_errno(int error_number, ErrnoContext context) {
  // DOS's drive functions fail only for an invalid drive.
  if (context.service == Service::drive_query) {
    return Refusal{DosCode::invalid_drive};
  }

  const bool transfer = context.service == Service::read || context.service == Service::write;
  const bool changes_disk = context.service == Service::write || context.service == Service::remove;
  // A launch and a handle operation have no critical-error path.
  const bool may_be_critical =
      context.service != Service::launch && context.service != Service::handle;

  switch (error_number) {
    case ENOENT:
      if (context.directory_part_missing) {
        return Refusal{DosCode::path_not_found};
      }
      // Comes after the directory check, so a search ends with no_more_files only when the
      // directory is not known to be missing.
      if (context.service == Service::find) {
        return Refusal{DosCode::no_more_files};
      }
      return Refusal{DosCode::file_not_found};
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG: return Refusal{DosCode::path_not_found};
    case EMFILE:
    case ENFILE: return Refusal{DosCode::too_many_open_files};
    case EACCES:
    case EPERM:
    case EISDIR: return Refusal{DosCode::access_denied};
    case EBUSY:
    case ETXTBSY: return Refusal{DosCode::access_denied, ExtendedError::sharing_violation};
    case ENOMEM: return Refusal{DosCode::insufficient_memory};
    case EBADF: return Refusal{DosCode::invalid_handle};
    case E2BIG:
      if (context.service == Service::launch) {
        return Refusal{DosCode::bad_environment};
      }
      break;
    case ENOEXEC:
      if (context.service == Service::launch) {
        return Refusal{DosCode::bad_format};
      }
      break;
    case EAGAIN:
      if (context.service == Service::launch) {
        return Refusal{DosCode::insufficient_memory};
      }
      break;
    case EROFS:
      // An open or a read that meets EROFS is refused and does not become critical.
      if (changes_disk) {
        return CriticalError{0, DeviceKind::disk};
      }
      return Refusal{DosCode::access_denied};
    case ENOMEDIUM:
      if (may_be_critical) {
        return CriticalError{2, DeviceKind::disk};
      }
      break;
    case EMEDIUMTYPE:
      if (may_be_critical) {
        return CriticalError{7, DeviceKind::disk};
      }
      break;
    case ETIMEDOUT:
      // A disk read that times out leaves the switch and ends below as error 12, not 2.
      if (may_be_critical && context.device == DeviceKind::character) {
        return CriticalError{2, DeviceKind::character};
      }
      break;
    case EIO:
      // This makes EIO critical for an open, a search or a remove too, which the transfer rule at
      // the end would refuse.
      if (may_be_critical) {
        return CriticalError{12, context.device};
      }
      break;
    default: break;
  }
  if (transfer) {
    return CriticalError{12, context.device};
  }
  return Refusal{DosCode::access_denied};
}

}  // namespace huskal::platform
