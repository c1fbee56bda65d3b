// Shared helpers of the integrator tests: an integration with its own option
// vector and work arrays, a relative-tolerance comparison, captured console
// output and the expected lines of the message writer.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <array>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "dae/ddaeint.h"
#include "dae/diagnostics.h"
#include "support/capture.h"

namespace vrfb::dae::testing {

// One integration: NEQ equations, the caller's side of the contract.
struct Integration {
  explicit Integration(int neq, int nrt = 0, int lrw = 0, int liw = 0)
      : neq(neq),
        nrt(nrt),
        y(neq, 0.0),
        yp(neq, 0.0),
        rtol(neq, 1e-6),
        atol(neq, 1e-6),
        rwork(lrw > 0 ? lrw : 60 + 20 * neq + 3 * nrt + neq * neq + 64, 0.0),
        iwork(liw > 0 ? liw : 40 + 4 * neq + 16, 0),
        jroot(nrt > 0 ? nrt : 1, 0) {
    info.fill(0);
  }

  int& INFO(int k) { return info[k - 1]; }
  double& RWORK(int k) { return rwork[k - 1]; }
  int& IWORK(int k) { return iwork[k - 1]; }

  // One call of the integrator towards tout.
  template <class Res, class Rt = std::nullptr_t>
  int call(Res&& res, double tout, Rt&& rt = nullptr) {
    DDAEINT(res, neq, t, y.data(), yp.data(), tout, info.data(), rtol.data(), atol.data(), idid,
            rwork.data(), static_cast<int>(rwork.size()), iwork.data(),
            static_cast<int>(iwork.size()), rpar, ipar, nullptr, nullptr, nullptr, nullptr,
            nullptr, nullptr, nullptr, rt, nrt, jroot.data());
    return idid;
  }

  template <class Res, class Jac>
  int callWithJac(Res&& res, Jac&& jac, double tout) {
    DDAEINT(res, neq, t, y.data(), yp.data(), tout, info.data(), rtol.data(), atol.data(), idid,
            rwork.data(), static_cast<int>(rwork.size()), iwork.data(),
            static_cast<int>(iwork.size()), rpar, ipar, jac, nullptr, nullptr, nullptr, nullptr,
            nullptr, nullptr, nullptr, nrt, jroot.data());
    return idid;
  }

  int neq;
  int nrt;
  double t = 0.0;
  int idid = 0;
  std::array<int, 30> info{};
  std::vector<double> y, yp, rtol, atol, rwork;
  std::vector<int> iwork, jroot;
  double* rpar = nullptr;
  int* ipar = nullptr;
};

// |actual - expected| <= rel * |expected| (or <= rel when expected is 0).
inline ::testing::AssertionResult relClose(double actual, double expected, double rel) {
  const double scale = expected == 0.0 ? 1.0 : std::fabs(expected);
  if (std::fabs(actual - expected) <= rel * scale) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << actual << " differs from " << expected
                                       << " by more than " << rel << " relative";
}

// The console lines printed while fn runs.
inline std::vector<std::string> captureLines(const std::function<void()>& fn) {
  std::vector<std::string> lines;
  std::istringstream in(vrfb::test::captureStdout(fn));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Expected lines of the message writer.
inline std::string msgLine(const std::string& text) {
  std::string padded = text;
  padded.resize(80, ' ');
  return " " + padded;
}
inline std::string intLine(int i1) {
  return "      In above message,  I1 =" + diag::formatInteger10(i1);
}
inline std::string intLine(int i1, int i2) {
  return intLine(i1) + "   I2 =" + diag::formatInteger10(i2);
}
inline std::string realLine(double r1) {
  return "      In above message,  R1 =" + diag::formatReal21(r1);
}
inline std::string realLine(double r1, double r2) {
  return "      In above,  R1 =" + diag::formatReal21(r1) + "   R2 =" + diag::formatReal21(r2);
}

}  // namespace vrfb::dae::testing
