/*
 * Gives each report kind its default --since, and names kinds and formats as the command line and
 * the JSON form write them.
 */
#include "TokvaneCLI/Report/ReportRequest.hpp"

namespace tokvane::cli {

DayBound ReportRequest::defaultSince(Kind kind) {
  switch (kind) {
    case Kind::weekly:
    // Weeks and months default to "90d", the last 90 days with today.
    case Kind::monthly: return DayBound{std::nullopt, 90};
    case Kind::daily:
    case Kind::models:
    case Kind::sessions:
    // These kinds fall through to the 30-day default below.
    case Kind::machines: break;
  }
  return DayBound{std::nullopt, 30};
}

std::string_view name(ReportRequest::Kind kind) {
  switch (kind) {
    case ReportRequest::Kind::daily: return "daily";
    case ReportRequest::Kind::weekly: return "weekly";
    case ReportRequest::Kind::monthly: return "monthly";
    case ReportRequest::Kind::models: return "models";
    case ReportRequest::Kind::sessions: return "sessions";
    case ReportRequest::Kind::machines: return "machines";
  }
  // Reached only for a value outside the enumerators; the same holds for the format's default
  // below.
  return "daily";
}

std::string_view name(ReportRequest::Format format) {
  switch (format) {
    case ReportRequest::Format::table: return "table";
    case ReportRequest::Format::json: return "json";
    case ReportRequest::Format::csv: return "csv";
  }
  return "table";
}

}  // namespace tokvane::cli
