// Drives the page engine in-process the way the document tail hands it a job: the text after
// "%%EndSetup" in a spool file, its first 4095 bytes read ahead as the first chunk.
#pragma once

#include "psfilter/media_snippets.h"
#include "psfilter/page_engine.h"
#include "support/run_program.h"
#include "support/sheet_documents.h"

#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>

// Settings for a sheet job: no covers, inserts or interleaving until a test asks for them,
// and snippets that select the test media the way the setup rewriting builds them.
inline JobSettings sheetSettings(int pageCount, int firstLabel = 1) {
  JobSettings s;
  s.info.pageCount = pageCount;
  s.info.firstPageLabel = firstLabel;
  const std::string media = "\n<</ManualFeed false /MediaType (None) /DeferredMediaSelection true >> setpagedevice\n";
  s.frontCoverStr = "\nmark{\n" + media + "%front cover\n" + mediaCode('F') + "\n\n}stopped cleartomark\n";
  s.backCoverStr = "\nmark{\n" + media + "%back cover\n" + mediaCode('K') + "\n\n}stopped cleartomark\n";
  s.pimediaStr = "\nmark{\n" + media + mediaCode('I') + "\n\n}stopped cleartomark\n\n";
  s.timediaStr = "\nmark{\n" + media + mediaCode('T') + "\n\n}stopped cleartomark\n\n";
  s.cvmediaStr = " ";
  return s;
}

// The engine's output for body (the document after "%%EndSetup").
inline std::string runEngineOn(const std::string &body, JobSettings &settings, const std::string &pageSetup = "") {
  ScratchDir dir;
  std::string spoolPath = dir.write("spool", body);
  int in = open(spoolPath.c_str(), O_RDONLY);
  int out = open(dir.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  {
    LineReader spool(in);
    FdWriter output(out);
    std::string firstChunk(kChunkBytes, '\0');
    firstChunk.resize(spool.read(firstChunk.data(), kChunkBytes));
    runPageEngine(firstChunk, pageSetup, settings, spool, output);
    output.flush();
  }
  close(in);
  close(out);
  return readFile(dir.file("out"));
}

// Ghostscript's view of a sheet job: the document head, then the engine's output.
inline std::string renderEngineJob(const SheetDoc &doc, JobSettings &settings) {
  return renderSheets(sheetHead(doc.pages) + runEngineOn(sheetBody(doc), settings));
}
