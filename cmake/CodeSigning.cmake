# The project's programs carry their Info.plist and are signed with a key made
# at build time (platform/security/StaticCode.h). The key lives in the build
# tree only: nothing secret is in the repository, and each build tree signs
# with a key of its own.
set(TARNWELL_SIGNING_DIR ${CMAKE_BINARY_DIR}/CodeSigning)
set(TARNWELL_SIGNING_KEY ${TARNWELL_SIGNING_DIR}/signing-key.pem)
set(TARNWELL_SIGNING_CERTIFICATE ${TARNWELL_SIGNING_DIR}/signing-certificate.pem)

# A key and certificate (common name `name`) in the two files, made once per
# build tree by the target `target` (tarnwell-codesign is defined in tools/).
# Only the order depends on the tool: a rebuilt tool must not make a new key,
# or the programs signed before would no longer match the certificate.
function(tarnwell_add_signing_identity target key certificate name)
  add_custom_command(
    OUTPUT ${key} ${certificate}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TARNWELL_SIGNING_DIR}
    COMMAND tarnwell-codesign make-identity ${key} ${certificate} ${name}
    COMMENT "Making the code-signing key of ${name}")
  add_custom_target(${target} DEPENDS ${key} ${certificate})
endfunction()

tarnwell_add_signing_identity(TarnwellSigningIdentity ${TARNWELL_SIGNING_KEY}
                              ${TARNWELL_SIGNING_CERTIFICATE} "Tarnwell Build Signer")

# Embeds the Info.plist file into the program's ELF executable, as the bytes
# of a section named ".info_plist", after each link.
function(tarnwell_embed_info_plist target info_plist)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --remove-section .info_plist --add-section .info_plist=${info_plist}
            --set-section-flags .info_plist=contents,readonly $<TARGET_FILE:${target}>
    COMMENT "Embedding the Info.plist of ${target}"
    VERBATIM)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${info_plist})
endfunction()

# A target signed after its link links again when the signer changes, so no
# build tree keeps a signature in a form the checks no longer read.
function(tarnwell_resign_with_signer target)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS
               $<TARGET_FILE:tarnwell-codesign> $<TARGET_FILE:platform_security>)
endfunction()

# Signs a bare program after each link, with the identifier of the Info.plist
# it embeds (call tarnwell_embed_info_plist first: the signature seals the
# executable as it finally is). The signature is <program>.signature beside it.
function(tarnwell_sign_program target info_plist)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND tarnwell-codesign sign ${TARNWELL_SIGNING_KEY} ${TARNWELL_SIGNING_CERTIFICATE}
            $<TARGET_FILE:${target}> ${info_plist}
    COMMENT "Signing ${target}"
    VERBATIM)
  add_dependencies(${target} TarnwellSigningIdentity tarnwell-codesign)
  tarnwell_resign_with_signer(${target})
endfunction()

# Signs an assembled bundle (identifier and executable from its
# Contents/Info.plist) after the target that assembles it has run.
function(tarnwell_sign_bundle target bundle)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND tarnwell-codesign sign ${TARNWELL_SIGNING_KEY} ${TARNWELL_SIGNING_CERTIFICATE} ${bundle}
    COMMENT "Signing ${bundle}"
    VERBATIM)
  add_dependencies(${target} TarnwellSigningIdentity tarnwell-codesign)
  get_target_property(type ${target} TYPE)
  if(NOT type STREQUAL "UTILITY")
    tarnwell_resign_with_signer(${target})
  endif()
endfunction()
