// The Windows host's error table, as one table: every code it names, and
// what a code it does not name becomes.

#include "host/win32/errors.h"

#include <gtest/gtest.h>

namespace tolmar::host::win32 {
namespace {

// One row of the table: the first three fields are the arguments of answer_for_win32_error in
// order, the last is the answer expected. Rows are filled by position, so reordering the fields
// means reordering the values in the rows too.
struct CodeCase {
  DWORD error;
  Request request;
  bool on_device;
  Status status;
};

// The answer depends on the request as well as on the code, so one code can take several rows.
// ERROR_DISK_FULL shows it best: on Create it becomes AccessDenied with CannotMakeDirectoryEntry,
// on Write, Cut and Sync InsufficientDiskSpace, and on Note and Seek GeneralFailure. The device
// flag matters too: ERROR_WRITE_FAULT on Write gives a device_failed status whose second argument
// is true for a disk file and false on a device.
TEST(Win32ErrorTableTest, AnswersAsMsDosAnswersTheSameCodes) {
  // Same DosError as the plain ERROR_ACCESS_DENIED rows; the extended error alone keeps a sharing
  // conflict apart from them.
  const Status sharing = refused(DosError::AccessDenied, ExtendedError::SharingViolation);
  // Shared by three Create rows: ERROR_CANNOT_MAKE and the two full-disk codes come out as a
  // directory entry that cannot be made, not as lack of space.
  const Status no_entry = refused(DosError::AccessDenied, ExtendedError::CannotMakeDirectoryEntry);
  // The array takes its size from the rows, so a new case needs just its row to be checked.
  const CodeCase rows[] = {
      {ERROR_FILE_NOT_FOUND, Request::Open, false, refused(DosError::FileNotFound)},
      {ERROR_FILE_NOT_FOUND, Request::Create, false, refused(DosError::FileNotFound)},
      {ERROR_FILE_NOT_FOUND, Request::Read, false, refused(DosError::PathNotFound)},
      {ERROR_PATH_NOT_FOUND, Request::Open, false, refused(DosError::PathNotFound)},
      {ERROR_INVALID_NAME, Request::Open, false, refused(DosError::PathNotFound)},
      {ERROR_FILENAME_EXCED_RANGE, Request::Create, false, refused(DosError::PathNotFound)},
      {ERROR_INVALID_DRIVE, Request::Open, false, refused(DosError::PathNotFound)},
      {ERROR_TOO_MANY_OPEN_FILES, Request::Open, false, refused(DosError::TooManyOpenFiles)},
      {ERROR_NOT_ENOUGH_MEMORY, Request::Lock, false, refused(DosError::TooManyOpenFiles)},
      {ERROR_OUTOFMEMORY, Request::Open, false, refused(DosError::TooManyOpenFiles)},
      {ERROR_ACCESS_DENIED, Request::Open, false, refused(DosError::AccessDenied)},
      {ERROR_ACCESS_DENIED, Request::Write, false, refused(DosError::AccessDenied)},
      {ERROR_SHARING_VIOLATION, Request::Open, false, sharing},
      {ERROR_SHARING_VIOLATION, Request::OpenForWriting, false, sharing},
      {ERROR_LOCK_VIOLATION, Request::Read, false, refused(DosError::AccessDenied, ExtendedError::LockViolation)},
      {ERROR_FILE_EXISTS, Request::Create, false, refused(DosError::FileExists)},
      {ERROR_ALREADY_EXISTS, Request::Create, false, refused(DosError::FileExists)},
      {ERROR_FILE_EXISTS, Request::Open, false, refused(DosError::GeneralFailure)},
      {ERROR_CANNOT_MAKE, Request::Create, false, no_entry},
      {ERROR_DISK_FULL, Request::Create, false, no_entry},
      {ERROR_HANDLE_DISK_FULL, Request::Create, false, no_entry},
      {ERROR_DISK_FULL, Request::Write, false, refused(DosError::InsufficientDiskSpace)},
      {ERROR_HANDLE_DISK_FULL, Request::Write, false, refused(DosError::InsufficientDiskSpace)},
      {1295, Request::Close, false, refused(DosError::InsufficientDiskSpace)},  // the quota
      {ERROR_DISK_FULL, Request::Cut, false, refused(DosError::InsufficientDiskSpace)},
      {ERROR_DISK_FULL, Request::Sync, false, refused(DosError::InsufficientDiskSpace)},
      {ERROR_DISK_FULL, Request::Note, false, refused(DosError::GeneralFailure)},
      {ERROR_DISK_FULL, Request::Seek, false, refused(DosError::GeneralFailure)},
      {ERROR_WRITE_PROTECT, Request::OpenForWriting, false, device_failed(DeviceError::WriteProtected, true)},
      {ERROR_WRITE_PROTECT, Request::Write, true, device_failed(DeviceError::WriteProtected, true)},
      {ERROR_BAD_UNIT, Request::Open, false, device_failed(DeviceError::UnknownUnit, true)},
      {ERROR_BAD_UNIT, Request::Write, true, device_failed(DeviceError::UnknownUnit, false)},
      {ERROR_NOT_READY, Request::Read, false, device_failed(DeviceError::NotReady, true)},
      {ERROR_NOT_DOS_DISK, Request::Read, false, device_failed(DeviceError::UnknownMedia, true)},
      {ERROR_OUT_OF_PAPER, Request::Write, true, device_failed(DeviceError::OutOfPaper, false)},
      {ERROR_WRITE_FAULT, Request::Write, false, device_failed(DeviceError::WriteFault, true)},
      {ERROR_WRITE_FAULT, Request::Write, true, device_failed(DeviceError::WriteFault, false)},
      {ERROR_READ_FAULT, Request::Read, false, device_failed(DeviceError::Other, true)},
      {ERROR_CRC, Request::Read, false, device_failed(DeviceError::Other, true)},
      {ERROR_SECTOR_NOT_FOUND, Request::Seek, false, device_failed(DeviceError::Other, true)},
      {ERROR_GEN_FAILURE, Request::Close, false, device_failed(DeviceError::Other, true)},
      {ERROR_GEN_FAILURE, Request::Read, true, device_failed(DeviceError::Other, false)},
      {ERROR_IO_DEVICE, Request::Write, true, device_failed(DeviceError::Other, false)},
      // Codes the table does not name: a plain failure of a disk file, a
      // device error of a device.
      {ERROR_INVALID_PARAMETER, Request::Seek, false, refused(DosError::GeneralFailure)},
      {ERROR_NOT_SUPPORTED, Request::Note, false, refused(DosError::GeneralFailure)},
      {ERROR_INVALID_FUNCTION, Request::Write, true, device_failed(DeviceError::Other, false)},
  };
  // A failed EXPECT does not end the loop, so one run reports every row that disagrees.
  for (const CodeCase& row : rows) {
    const Status got = answer_for_win32_error(row.error, row.request, row.on_device);
    // The message carries the code, the request number and the device flag, since the loop has no
    // other label for a row. The expected statuses are built without the code, so host_reason is
    // compared separately below.
    EXPECT_EQ(got, row.status) << "code " << row.error << ", request " << static_cast<int>(row.request)
                               << (row.on_device ? ", on a device" : "");
    // The code travels with the answer, for the words of a failure.
    EXPECT_EQ(got.host_reason, static_cast<int>(row.error)) << "code " << row.error;
  }
}

// Chains two functions: the Status made from a Windows code goes to fewer_bytes_taken, which
// decides whether a failed write counts as one that took fewer bytes.
TEST(Win32ErrorTableTest, OnlyAFullDiskIsAShortCount) {
  EXPECT_TRUE(fewer_bytes_taken(answer_for_win32_error(ERROR_DISK_FULL, Request::Write, false)));
  // A denied write and a general failure must stay errors; counted as short writes, they would be
  // indistinguishable from a full disk.
  EXPECT_FALSE(fewer_bytes_taken(answer_for_win32_error(ERROR_ACCESS_DENIED, Request::Write, false)));
  EXPECT_FALSE(fewer_bytes_taken(answer_for_win32_error(ERROR_GEN_FAILURE, Request::Write, false)));
}

}  // namespace
}  // namespace tolmar::host::win32
