/*
 * Maps a Windows error code to the file service's Status, taking into account which request met it
 * and whether it was on a character device. A switch picks the meaning; codes it does not list,
 * and listed ones that do not suit the request, share one fallback at its end. The raw code is
 * then attached to the result, so detail lost in the mapping can still be reported. Nothing is
 * kept between calls.
 */
#include "host/win32/errors.h"

namespace tolmar::host::win32 {
namespace {

Status meaning_of(DWORD error, Request request, bool on_device) {
  const bool opening = request == Request::Open || request == Request::OpenForWriting || request == Request::Create;
  // Close and Sync count as writing because Windows may report a failure to store earlier bytes
  // only then.
  const bool writing =
      request == Request::Write || request == Request::Close || request == Request::Cut || request == Request::Sync;
  switch (error) {
    // A missing file is reported as such only to a request that opens or creates; a Seek or Other
    // that meets it gets PathNotFound.
    case ERROR_FILE_NOT_FOUND: return refused(opening ? DosError::FileNotFound : DosError::PathNotFound);
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_INVALID_NAME:  // as ENOENT on a component, or a name no file can have
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:  // as ENAMETOOLONG
    case ERROR_DIRECTORY:
    case ERROR_CANT_RESOLVE_FILENAME: return refused(DosError::PathNotFound);  // as ELOOP
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD: return refused(DosError::AccessDenied);
    case ERROR_SHARING_VIOLATION: return refused(DosError::AccessDenied, ExtendedError::SharingViolation);
    case ERROR_LOCK_VIOLATION: return refused(DosError::AccessDenied, ExtendedError::LockViolation);
    case ERROR_TOO_MANY_OPEN_FILES:
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_NO_SYSTEM_RESOURCES: return refused(DosError::TooManyOpenFiles);
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      // Other requests leave the switch for the fallback.
      if (request == Request::Create) return refused(DosError::FileExists);
      break;
    case ERROR_CANNOT_MAKE: return refused(DosError::AccessDenied, ExtendedError::CannotMakeDirectoryEntry);
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL:
    case 1295:  // ERROR_DISK_QUOTA_EXCEEDED, which MinGW's headers lack
    case ERROR_FILE_TOO_LARGE:
      if (request == Request::Create) return refused(DosError::AccessDenied, ExtendedError::CannotMakeDirectoryEntry);
      // `fewer_bytes_taken` recognises a short write by this very error, and Win32Handle::write
      // then returns its count without a failure. A Read that meets these codes goes to the
      // fallback.
      if (writing) return refused(DosError::InsufficientDiskSpace);
      break;
    // The device errors, 19 to 31, as the critical-error path reports them.
    case ERROR_WRITE_PROTECT: return device_failed(DeviceError::WriteProtected, /*on_disk=*/true);
    case ERROR_BAD_UNIT:
    // Where both kinds can meet the code, `on_device` decides: on COM1 it is true, so the failure
    // is reported as not on disk.
    case ERROR_DEV_NOT_EXIST: return device_failed(DeviceError::UnknownUnit, !on_device);
    case ERROR_NOT_READY: return device_failed(DeviceError::NotReady, /*on_disk=*/true);
    case ERROR_NOT_DOS_DISK: return device_failed(DeviceError::UnknownMedia, /*on_disk=*/true);
    case ERROR_OUT_OF_PAPER: return device_failed(DeviceError::OutOfPaper, /*on_disk=*/false);
    case ERROR_WRITE_FAULT: return device_failed(DeviceError::WriteFault, !on_device);
    case ERROR_BAD_COMMAND:
    case ERROR_CRC:
    case ERROR_BAD_LENGTH:
    case ERROR_SEEK:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_READ_FAULT:
    case ERROR_GEN_FAILURE:
    case ERROR_IO_DEVICE: return device_failed(DeviceError::Other, !on_device);
    default: break;
  }
  // A device's unlisted error stays a device failure; a disk file's becomes GeneralFailure.
  if (on_device) return device_failed(DeviceError::Other, /*on_disk=*/false);
  return refused(DosError::GeneralFailure);
}

}  // namespace

Status answer_for_win32_error(DWORD error, Request request, bool on_device) {
  Status status = meaning_of(error, request, on_device);
  // Set whatever the mapping chose: codes 5 and 32 both become AccessDenied, yet `reason_text` can
  // still tell them apart.
  status.host_reason = static_cast<int>(error);
  return status;
}

}  // namespace tolmar::host::win32
