# Writes a C++ source that embeds a .res image and registers it as program resources.
# Run by nav_resources() at build time: cmake -DRES= -DOUT= -DSYM= -DLABEL= -P EmbedRes.cmake
file(MD5 ${RES} hash)
file(SIZE ${RES} size)
string(REPLACE "\\" "\\\\" res_path "${RES}")
string(REPLACE "\"" "\\\"" res_path "${res_path}")
file(WRITE ${OUT}.tmp "// Generated from ${LABEL}.res (${size} bytes, md5 ${hash}). Do not edit.
#include <cstddef>

#include \"user/resource.h\"

__asm__(
    \".pushsection .rodata.${SYM},\\\"a\\\",@progbits\\n\"
    \".balign 16\\n\"
    \".hidden ${SYM}_begin\\n\"
    \".globl ${SYM}_begin\\n\"
    \"${SYM}_begin:\\n\"
    \".incbin \\\"${res_path}\\\"\\n\"
    \".hidden ${SYM}_end\\n\"
    \".globl ${SYM}_end\\n\"
    \"${SYM}_end:\\n\"
    \".byte 0\\n\"
    \".popsection\\n\");

extern \"C\" const unsigned char ${SYM}_begin[];
extern \"C\" const unsigned char ${SYM}_end[];

namespace {
[[maybe_unused]] const int registered = plat::res::RegisterProgramResources(
    ${SYM}_begin, static_cast<std::size_t>(${SYM}_end - ${SYM}_begin), \"${LABEL}\");
}  // namespace
")
file(RENAME ${OUT}.tmp ${OUT})
