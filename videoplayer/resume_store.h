// Where the last five videos were left: HKCU Software\DUX holds five slots "a".."e",
// each empty or "<position in 100 ns>,<full path>", and "list", the slot letters
// newest first. The store works only while the browser's resume button is on.
#pragma once

#include <functional>
#include <string>

#include "media.h"

class CVideoGraph;
class CPlaybackStatusSink;

class CResumeStore {
 public:
  // Player status codes sent before a file is opened, and when it fails to open.
  static constexpr LONG kStatusOpening = 254;  // parameter 1: from the start, 0: resuming
  static constexpr LONG kStatusOpenFailed = 2;
  // A video left this close to its end (in seconds) counts as finished.
  static constexpr double kFinishedSeconds = 10.0;

  // `active` says whether the resume button is on; it is asked at every save and open.
  explicit CResumeStore(std::function<bool()> active);

  // Remembers where the graph's file was left; nothing while inactive or without a file.
  void SaveResumePosition(CVideoGraph& graph);
  // Tells the sink whether it loads or resumes, opens the file, moves to the saved
  // position and runs (with the GPS wait). FALSE when there is no path or it did not
  // open (the sink then hears the failure) or would not run.
  BOOL OpenWithResume(CVideoGraph& graph, CPlaybackStatusSink& sink, LPCWSTR path);

  // The store itself, for the two operations above.
  void Save(LONGLONG position, LONGLONG duration, const std::u16string& path);
  // The saved position of the path (letter case aside); 0 when none or inactive.
  LONGLONG Find(const std::u16string& path);

 private:
  std::function<bool()> m_active;
};
