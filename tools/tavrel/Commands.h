// The tool's subcommands, one file each; main() adds them in this order.
#ifndef TAVREL_TOOL_COMMANDS_H
#define TAVREL_TOOL_COMMANDS_H

#include "CommandLine.h"

namespace tavrel {

void AddCompressCommand(CommandLine& cli);     // CmdBitmap.cpp
void AddDecompressCommand(CommandLine& cli);   // CmdBitmap.cpp
void AddBuildMovieCommand(CommandLine& cli);   // CmdBuildMovie.cpp
void AddExtractMovieCommand(CommandLine& cli); // CmdExtractMovie.cpp
void AddExtractFrameCommand(CommandLine& cli); // CmdExtractFrame.cpp
void AddInfoCommand(CommandLine& cli);         // CmdInfo.cpp
void AddVerifyCommand(CommandLine& cli);       // CmdVerify.cpp
void AddExportCommand(CommandLine& cli);       // CmdExport.cpp
void AddEmbedCommand(CommandLine& cli);        // CmdEmbed.cpp
void AddRcCommand(CommandLine& cli);           // CmdRc.cpp
void AddUpdateCommand(CommandLine& cli);       // CmdUpdate.cpp

inline constexpr void (*kCommands[])(CommandLine&) = {
    AddCompressCommand,     AddDecompressCommand, AddBuildMovieCommand, AddExtractMovieCommand,
    AddExtractFrameCommand, AddInfoCommand,       AddVerifyCommand,     AddExportCommand,
    AddEmbedCommand,        AddRcCommand,         AddUpdateCommand,
};

} // namespace tavrel

#endif
