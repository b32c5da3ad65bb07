/*
 * Checks how a failed system call is put into the terms of MS-DOS: an errno goes in together with
 * the request that met it and whether a device was asked, and a Status comes out. The first test
 * runs a table of such triples through answer_for_errno and compares each answer with the one
 * written beside it. The second passes answers of the same function to fewer_bytes_taken, which
 * tells a write stopped by lack of room from one that failed outright.
 */
#include "host/posix/errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace tolmar::host::posix {
namespace {

// One row of the table. The errno alone does not settle the answer, so a row names all three
// inputs. In the rows that expect device_failed, its second argument is the opposite of on_device:
// ENXIO on a device gives false, ENODEV off one gives true.
struct ErrnoCase {
  int error;
  Request request;
  bool on_device;
  Status status;
};

// Several errnos stand in more than one row because the request changes the answer. ENOSPC is the
// widest case: Create expects AccessDenied with CannotMakeDirectoryEntry, Write, Close, Cut and
// Sync expect InsufficientDiskSpace, and Note expects GeneralFailure.
TEST(ErrnoTableTest, AnswersAsTheHostTableSays) {
  const ErrnoCase rows[] = {
      {ENOENT, Request::Open, false, refused(DosError::FileNotFound)},
      {ENOENT, Request::Read, false, refused(DosError::PathNotFound)},
      {ENOTDIR, Request::Open, false, refused(DosError::PathNotFound)},
      {ENAMETOOLONG, Request::Open, false, refused(DosError::PathNotFound)},
      {ELOOP, Request::Open, false, refused(DosError::PathNotFound)},
      {EACCES, Request::Open, false, refused(DosError::AccessDenied)},
      {EPERM, Request::Write, false, refused(DosError::AccessDenied)},
      {EISDIR, Request::Read, false, refused(DosError::AccessDenied)},
      {EBUSY, Request::Open, false, refused(DosError::AccessDenied, ExtendedError::SharingViolation)},
      {ETXTBSY, Request::OpenForWriting, false, refused(DosError::AccessDenied, ExtendedError::SharingViolation)},
      {EMFILE, Request::Open, false, refused(DosError::TooManyOpenFiles)},
      {ENFILE, Request::Open, false, refused(DosError::TooManyOpenFiles)},
      {ENOMEM, Request::Open, false, refused(DosError::TooManyOpenFiles)},
      {EMFILE, Request::Lock, false, refused(DosError::TooManyOpenFiles)},
      {ENOSPC, Request::Create, false, refused(DosError::AccessDenied, ExtendedError::CannotMakeDirectoryEntry)},
      {EDQUOT, Request::Create, false, refused(DosError::AccessDenied, ExtendedError::CannotMakeDirectoryEntry)},
      {EEXIST, Request::Create, false, refused(DosError::FileExists)},
      {EEXIST, Request::Open, false, refused(DosError::GeneralFailure)},
      {ENOSPC, Request::Write, false, refused(DosError::InsufficientDiskSpace)},
      {EFBIG, Request::Write, false, refused(DosError::InsufficientDiskSpace)},
      {EDQUOT, Request::Close, false, refused(DosError::InsufficientDiskSpace)},
      {ENOSPC, Request::Close, false, refused(DosError::InsufficientDiskSpace)},
      {ENOSPC, Request::Cut, false, refused(DosError::InsufficientDiskSpace)},
      {ENOSPC, Request::Sync, false, refused(DosError::InsufficientDiskSpace)},
      {ENOSPC, Request::Note, false, refused(DosError::GeneralFailure)},
      {EIO, Request::Close, false, device_failed(DeviceError::Other, true)},
      {EIO, Request::Sync, false, device_failed(DeviceError::Other, true)},
      {EIO, Request::Seek, false, device_failed(DeviceError::Other, true)},
      {EACCES, Request::Cut, false, refused(DosError::AccessDenied)},
      {ESPIPE, Request::Seek, false, refused(DosError::GeneralFailure)},
      {EROFS, Request::OpenForWriting, false, device_failed(DeviceError::WriteProtected, true)},
      {ENXIO, Request::Open, true, device_failed(DeviceError::UnknownUnit, false)},
      {ENODEV, Request::Open, false, device_failed(DeviceError::UnknownUnit, true)},
      {ENOMEDIUM, Request::Read, false, device_failed(DeviceError::NotReady, true)},
      {EMEDIUMTYPE, Request::Read, false, device_failed(DeviceError::UnknownMedia, true)},
      {EIO, Request::Read, false, device_failed(DeviceError::Other, true)},
      {EPROTO, Request::Read, true, device_failed(DeviceError::Other, false)},
  };
  for (const ErrnoCase& row : rows) {
    const Status got = answer_for_errno(row.error, row.request, row.on_device);
    // The rows are built without an errno, while the answer carries one, so this comparison holds
    // only as long as equality of Status leaves host_reason out. That is why the reason gets a
    // check of its own.
    EXPECT_EQ(got, row.status) << std::strerror(row.error);
    // The errno travels with the answer, for the words of a failure.
    EXPECT_EQ(got.host_reason, row.error) << std::strerror(row.error);
  }
}

// Takes a Status rather than an errno, so it depends on the table above: ENOSPC and EFBIG on a
// write both become InsufficientDiskSpace and count as fewer bytes, while EIO becomes a device
// failure and EACCES a plain refusal.
TEST(ErrnoTableTest, OnlyAFullDiskTakesFewerBytes) {
  EXPECT_TRUE(fewer_bytes_taken(answer_for_errno(ENOSPC, Request::Write, false)));
  EXPECT_TRUE(fewer_bytes_taken(answer_for_errno(EFBIG, Request::Write, false)));
  EXPECT_FALSE(fewer_bytes_taken(answer_for_errno(EIO, Request::Write, false)));
  EXPECT_FALSE(fewer_bytes_taken(answer_for_errno(EACCES, Request::Write, false)));
}

}  // namespace
}  // namespace tolmar::host::posix
