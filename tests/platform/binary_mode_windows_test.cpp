// Windows only: after prepareStandardStreams the C runtime translates nothing on the standard
// streams (text mode would add a CR before every LF written and drop CRs read).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>

#include <cstdio>

#include "platform/platform.h"

namespace varnel::platform {
namespace {

TEST(BinaryMode, StandardStreamsAreBinaryAfterPreparing) {
  for (FILE* stream : {stdin, stdout, stderr}) {
    const int fd = _fileno(stream);
    ASSERT_GE(fd, 0);
    _setmode(fd, _O_TEXT);  // the C runtime's default for a console program
  }
  prepareStandardStreams();
  for (FILE* stream : {stdin, stdout, stderr}) {
    // _setmode answers with the mode it replaces.
    EXPECT_EQ(_setmode(_fileno(stream), _O_BINARY), _O_BINARY) << _fileno(stream);
  }
}

}  // namespace
}  // namespace varnel::platform
