// The libraries set up the way every program of this project needs them.
//  - Protobuf, in every process: its log never reaches the terminal, except for the line
//    it writes before it aborts the program, so that such an end never goes unexplained.
//  - gRPC, before any use of it: its log lines never reach the terminal, its lock-order
//    checker is off (compiled in by the distribution, it costs a fifth of every exchange
//    and can abort the program on a false report), and no environment variable of the
//    framework's own changes where or how the program connects.
#pragma once

namespace cli::link {

// Call once, first thing (the console's Run does).
void PrepareProtobuf();

// Call once, before any other use of gRPC (the link process does it first thing); it
// prepares protobuf as well.
void PrepareFramework();

}  // namespace cli::link
