#pragma once
// A statement that must end the program through the fatal-error path: exit
// status 1 and a message matching the pattern (standard output joins
// standard error, so either may carry it).
#include <gtest/gtest.h>
#include <unistd.h>

#define EXPECT_FATAL(statement, pattern) \
  EXPECT_EXIT(                           \
      {                                  \
        dup2(2, 1);                      \
        statement;                       \
      },                                 \
      testing::ExitedWithCode(1), pattern)
