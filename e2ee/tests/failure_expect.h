// Expecting a failure code of a given kind from a statement.
#pragma once

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

// The statement must throw an exception of exactly the kind (std::invalid_argument or
// std::runtime_error) whose message is the code.
#define EXPECT_FAILS(statement, kind, code)                                                       \
  do {                                                                                            \
    try {                                                                                         \
      statement;                                                                                  \
      ADD_FAILURE() << "expected " #kind " \"" << (code) << "\", nothing was thrown";             \
    } catch (const kind& e) {                                                                     \
      EXPECT_EQ(std::string(e.what()), std::string(code));                                        \
    } catch (const std::exception& e) {                                                           \
      ADD_FAILURE() << "expected " #kind " \"" << (code) << "\", got another kind: " << e.what(); \
    }                                                                                             \
  } while (0)

#define EXPECT_REJECTS(statement, code) EXPECT_FAILS(statement, std::invalid_argument, code)
#define EXPECT_RUNTIME(statement, code) EXPECT_FAILS(statement, std::runtime_error, code)
