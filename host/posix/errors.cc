/*
 * Turns an errno value into a DOS error in two steps: a switch chooses by value, request and kind
 * of handle, then the raw errno is attached to the result.
 */
#include "host/posix/errors.h"

#include <cerrno>

#include "host/posix/linux.h"

namespace tolmar::host::posix {
namespace {

Status meaning_of(int error, Request request, bool on_device) {
  const bool opening = request == Request::Open || request == Request::OpenForWriting || request == Request::Create;
  // Close and Sync count as writing because a file system may report a full disk or quota only
  // then.
  const bool writing =
      request == Request::Write || request == Request::Close || request == Request::Cut || request == Request::Sync;
  switch (error) {
    case ENOENT: return refused(opening ? DosError::FileNotFound : DosError::PathNotFound);
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return refused(DosError::PathNotFound);
    case EACCES:
    case EPERM:
    case EISDIR: return refused(DosError::AccessDenied);
    case EBUSY:
    case ETXTBSY: return refused(DosError::AccessDenied, ExtendedError::SharingViolation);
    case EMFILE:
    case ENFILE:
    case ENOMEM: return refused(DosError::TooManyOpenFiles);
    case EEXIST:
      if (request == Request::Create) return refused(DosError::FileExists);
      break;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      if (request == Request::Create) return refused(DosError::AccessDenied, ExtendedError::CannotMakeDirectoryEntry);
      // PosixHandle::write and RegularFile::append recognise this error through fewer_bytes_taken
      // and answer with a short count instead of a failure.
      if (writing) return refused(DosError::InsufficientDiskSpace);
      break;
    case EROFS: return device_failed(DeviceError::WriteProtected, /*on_disk=*/true);
    case ENXIO:
    case ENODEV: return device_failed(DeviceError::UnknownUnit, !on_device);
    case on_linux::kNoMedium: return device_failed(DeviceError::NotReady, /*on_disk=*/true);
    case on_linux::kWrongMedium: return device_failed(DeviceError::UnknownMedia, /*on_disk=*/true);
    case EIO: return device_failed(DeviceError::Other, !on_device);
    default: break;
  }
  // Cases that broke out arrive here too: EEXIST met by Write gives GeneralFailure on a disk file,
  // DeviceError::Other on a device.
  if (on_device) return device_failed(DeviceError::Other, /*on_disk=*/false);
  return refused(DosError::GeneralFailure);
}

}  // namespace

Status answer_for_errno(int error, Request request, bool on_device) {
  Status status = meaning_of(error, request, on_device);
  // Keeps the errno that the table merges with others, so that PosixHost::reason_text can still
  // word it through strerror.
  status.host_reason = error;
  return status;
}

}  // namespace tolmar::host::posix
