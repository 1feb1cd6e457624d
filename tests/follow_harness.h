// follow_harness.h: what the following tests share: a run with a short
// sleep interval in a test's directory, and bounded waits for its output
// and its messages that fail the test with both shown.
#pragma once
#include <string>
#include <vector>

#include "harness.h"

namespace rt {

// Seconds any one wait for the program may take.
constexpr double kWait = 5;

// `rendle -s 0.05 ARGS` in DIR.
inline Invocation follow_invocation(TempDir const &dir,
                                    std::vector<std::string> const &args)
{
  Invocation s;
  s.args = {"-s", "0.05"};
  s.args.insert(s.args.end(), args.begin(), args.end());
  s.cwd = dir.path;
  return s;
}

}  // namespace rt

#define WAIT_OUT(c, text)                                                     \
  ASSERT_TRUE(rt::wait_out(c, text, rt::kWait))                               \
    << "waiting for output " << (text) << "\nout: " << (c).out_buf            \
    << "\nerr: " << (c).err_buf
#define WAIT_ERR(c, text)                                                     \
  ASSERT_TRUE(rt::wait_err(c, text, rt::kWait))                               \
    << "waiting for message " << (text) << "\nout: " << (c).out_buf           \
    << "\nerr: " << (c).err_buf
