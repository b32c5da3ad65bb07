/*
 * Turns an errno value into a DOS status, an extended error and two flags for the caller. The
 * error picks the answer, for some errors together with the request; an error that is not listed,
 * or whose request has no answer of its own, falls through to a general one chosen by on_device.
 * No state is kept, and errno itself is not read, so a caller must save it before another call can
 * change it.
 */
#include "host/posix_errors.h"

#include <cerrno>

namespace tolmar::host {

ErrnoAnswer answer_for_errno(int error, Request request, bool on_device) {
  ErrnoAnswer answer;
  // Both helpers fill the one answer and return a copy, so a flag has to be set before they are
  // called.
  const auto plain = [&](DosError dos, ExtendedError extended = ExtendedError::None) {
    answer.status = refused(dos);
    answer.extended = extended;
    return answer;
  };
  const auto device = [&](DeviceError kind, bool on_disk) {
    answer.status = device_failed(kind, on_disk);
    return answer;
  };
  const bool opening = request == Request::Open || request == Request::OpenForWriting || request == Request::Create;

  switch (error) {
    case EINTR:
      // The status stays ok here, so PosixHost::failed tests repeat before it trusts the status.
      answer.repeat = true;
      return answer;
    case ENOENT:
      return plain(opening ? DosError::FileNotFound : DosError::PathNotFound);
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return plain(DosError::PathNotFound);
    case EACCES:
    case EPERM:
    case EISDIR:
      return plain(DosError::AccessDenied);
    case EBUSY:
    case ETXTBSY:
      return plain(DosError::AccessDenied, ExtendedError::SharingViolation);
    case EMFILE:
    case ENFILE:
    case ENOMEM:
      return plain(DosError::TooManyOpenFiles);
    case EEXIST:
      if (request == Request::Create) return plain(DosError::FileExists);
      break;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      // The same full disk answers differently by request: ENOSPC is AccessDenied for Create and
      // InsufficientDiskSpace for Write, but for Note it leaves the switch and ends as
      // GeneralFailure.
      if (request == Request::Create) return plain(DosError::AccessDenied, ExtendedError::CannotMakeDirectoryEntry);
      if (request == Request::Write || request == Request::Close || request == Request::Cut ||
          request == Request::Sync) {
        // Bytes that did not all reach the disk.
        answer.short_write = true;
        // PosixHost::write and append see short_write and report the count of bytes written in
        // place of this status.
        return plain(DosError::InsufficientDiskSpace);
      }
      break;
    case EROFS:
      return device(DeviceError::WriteProtected, /*on_disk=*/true);
    case ENXIO:
    case ENODEV:
      return device(DeviceError::UnknownUnit, !on_device);
    case ENOMEDIUM:
      return device(DeviceError::NotReady, /*on_disk=*/true);
    case EMEDIUMTYPE:
      return device(DeviceError::UnknownMedia, /*on_disk=*/true);
    case EIO:
      return device(DeviceError::Other, !on_device);
    default:
      break;
  }
  if (on_device) return device(DeviceError::Other, /*on_disk=*/false);
  return plain(DosError::GeneralFailure);
}

}  // namespace tolmar::host
