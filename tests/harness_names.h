// harness_names.h: the harness's names that the tests of the program use
// unqualified, declared once for every test file.
#pragma once
#include <string>
#include <vector>

#include "follow_harness.h"
#include "harness.h"

using rt::Child;
using rt::dead_pid;
using rt::feed;
using rt::follow_invocation;
using rt::In;
using rt::Invocation;
using rt::kWait;
using rt::Out;
using rt::Reaper;
using rt::Result;
using rt::Sigpipe;
using rt::spawn_sleeper;
using rt::sys;
using rt::TempDir;

using Args = std::vector<std::string>;
