# The desktop SDK talks to the service over HTTPS with libcurl.
find_package(CURL REQUIRED)
target_link_libraries(trellis_sdk_social PRIVATE CURL::libcurl)
