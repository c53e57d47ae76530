# The Java rules under the names Bazel's own tool packages load them by,
# taken from the native rules, so that no rules archive is downloaded.
java_binary = native.java_binary
java_import = native.java_import
java_library = native.java_library
java_runtime = native.java_runtime
java_test = native.java_test
java_toolchain = native.java_toolchain
