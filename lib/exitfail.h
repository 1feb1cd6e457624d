// exitfail: the status with which the support services stop the process.
#pragma once

extern volatile int exit_failure;
