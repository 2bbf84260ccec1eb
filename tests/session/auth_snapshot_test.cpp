/*
 * Checks the stored sign-in snapshot. update_auth_snapshot chooses from the status text whether to
 * clear the email and server or to set them. mark_auth_signed_in only raises the signed-in flag
 * and leaves both fields as they are. Each status case starts from a snapshot holding an old email
 * and server, so the checks show what was replaced.
 */
#include "session/auth_snapshot.hpp"

#include <gtest/gtest.h>

namespace brisko {
namespace {

TEST(AuthSnapshotTest, StatusDecidesBetweenClearingAndSetting) {
  struct Case {
    const char* status;
    bool signed_in;
  };
  // Only "loggedout" and "unauthenticated" clear the snapshot, in any letter case. Every other
  // text counts as signed in, including "unknown" and the empty string.
  const Case cases[] = {
      {"loggedout", false}, {"UNAUTHENTICATED", false}, {"LoggedOut", false}, {"locked", true},
      {"UNLOCKED", true},   {"unknown", true},          {"", true},
  };
  for (const auto& c : cases) {
    AuthSnapshotState auth;
    set_auth_snapshot(auth, "old@example.com", "https://old.example");
    update_auth_snapshot(auth, BwStatus{c.status, "a@example.com", std::nullopt});
    const AuthSnapshot snapshot = read_auth_snapshot(auth);
    EXPECT_EQ(snapshot.signed_in, c.signed_in) << c.status;
    // Setting replaces both fields, an absent URL included; clearing drops both.
    EXPECT_EQ(snapshot.user_email,
              c.signed_in ? std::optional<std::string>("a@example.com") : std::nullopt)
        << c.status;
    // The server stays empty even for signed-in cases: the status carried no URL, and setting
    // replaces the old one rather than keeping it.
    EXPECT_EQ(snapshot.server_url, std::nullopt) << c.status;
  }
}

TEST(AuthSnapshotTest, MarkingSignedInKeepsEmailAndServer) {
  AuthSnapshotState auth;
  set_auth_snapshot(auth, std::nullopt, "https://vault.example");
  clear_auth_snapshot(auth);
  // After a clear, marking signed in raises the flag but brings back nothing, so the URL set
  // before the clear stays gone.
  mark_auth_signed_in(auth);
  EXPECT_TRUE(read_auth_snapshot(auth).signed_in);
  EXPECT_EQ(read_auth_snapshot(auth).server_url, std::nullopt);

  set_auth_snapshot(auth, "a@example.com", "https://vault.example");
  // Here marking signed in leaves the email and server that were just set unchanged.
  mark_auth_signed_in(auth);
  EXPECT_EQ(read_auth_snapshot(auth).user_email, "a@example.com");
  EXPECT_EQ(read_auth_snapshot(auth).server_url, "https://vault.example");
}

}  // namespace
}  // namespace brisko
