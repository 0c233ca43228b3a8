# rpc_runtime: gRPC (plaintext only) and protobuf for everything that speaks the protocol.
#
# By default they are linked statically from Debian's archives: a console that starts in a
# few milliseconds and keeps a small footprint, instead of loading some fifty shared
# libraries at every start. CLI_STATIC_RPC=OFF links Debian's shared libraries instead.
option(CLI_STATIC_RPC "Link gRPC and protobuf statically" ON)

add_library(rpc_runtime INTERFACE)
set(CLI_PROGRAM_LINK_OPTIONS)
if(NOT CLI_STATIC_RPC)
  target_link_libraries(rpc_runtime INTERFACE gRPC::grpc++_unsecure protobuf::libprotobuf
    absl::synchronization)
  return()
endif()

set(rpc_archives)
foreach(name grpc++_unsecure grpc_unsecure gpr upb address_sorting cares re2 protobuf z)
  find_library(archive_${name} NAMES lib${name}.a REQUIRED)
  list(APPEND rpc_archives ${archive_${name}})
endforeach()
get_filename_component(archive_dir ${archive_protobuf} DIRECTORY)
file(GLOB absl_archives ${archive_dir}/libabsl_*.a)
# One group, so that the archives' mutual references resolve in any order.
target_link_libraries(rpc_runtime INTERFACE
  -Wl,--start-group ${rpc_archives} ${absl_archives} -Wl,--end-group Threads::Threads)

# The shipped program, and the bare client it is measured against, link wholly statically:
# starting them maps one file and binds no symbols at run time. (Name resolution goes
# through c-ares, which reads /etc/hosts and /etc/resolv.conf itself.) Position-independent
# all the same, so that the program is loaded at a random address: Debian's compiler makes
# position-independent code by default, its archives included.
set(CLI_PROGRAM_LINK_OPTIONS -static-pie)
