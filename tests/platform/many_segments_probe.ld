/* A shared object of many loaded segments for the module look-up's tests:
 * the headers and tables, one code segment for each probe function, then
 * the data. The look-up notes at most sixteen segments one by one; the
 * probes in the later segments must still be found. */
PHDRS
{
  headers PT_LOAD FILEHDR PHDRS;
  segment1 PT_LOAD;
  segment2 PT_LOAD;
  segment3 PT_LOAD;
  segment4 PT_LOAD;
  segment5 PT_LOAD;
  segment6 PT_LOAD;
  segment7 PT_LOAD;
  segment8 PT_LOAD;
  segment9 PT_LOAD;
  segment10 PT_LOAD;
  segment11 PT_LOAD;
  segment12 PT_LOAD;
  segment13 PT_LOAD;
  segment14 PT_LOAD;
  segment15 PT_LOAD;
  segment16 PT_LOAD;
  segment17 PT_LOAD;
  segment18 PT_LOAD;
  segment19 PT_LOAD;
  segment20 PT_LOAD;
  data PT_LOAD;
  dynamic PT_DYNAMIC;
}

SECTIONS
{
  . = SIZEOF_HEADERS;
  .note.gnu.build-id : { *(.note.gnu.build-id) } :headers
  .hash : { *(.hash) }
  .gnu.hash : { *(.gnu.hash) }
  .dynsym : { *(.dynsym) }
  .dynstr : { *(.dynstr) }
  .gnu.version : { *(.gnu.version) }
  .gnu.version_d : { *(.gnu.version_d) }
  .gnu.version_r : { *(.gnu.version_r) }
  .rela.dyn : { *(.rela.*) }
  .text : { *(.text .text.*) }
  . = ALIGN(CONSTANT(MAXPAGESIZE));
  .probe_segment_1 : { *(.probe_segment_1) } :segment1
  . = ALIGN(CONSTANT(MAXPAGESIZE));
  .probe_segment_2 : { *(.probe_segment_2) } :segment2
  . = ALIGN(CONSTANT(MAXPAGESIZE));
  .probe_segment_3 : { *(.probe_segment_3) } :segment3
  . = ALIGN(CONSTANT(MAXPAGESIZE));
  .probe_segment_4 : { *(.probe_segment_4) } :segment4
  . = ALIGN(CONSTANT(MAXPAGESIZE));
  .probe_segment_5 : { *(.probe_segment_5) } :segment5
  . = ALIGN(CONSTANT(MAXPAGESIZE));
  .probe_segment_6 : { *(.probe_segment_6) } :segment6
  . = ALIGN(CONSTANT(MAXPAGESIZE));
  .probe_segment_7 : { *(.probe_segment_7) } :segment7
  . = ALIGN(CONSTANT(MAXPAGESIZE));
  .probe_segment_8 : { *(.probe_segment_8) } :segment8
  . = ALIGN(CONSTANT(MAXPAGESIZE));
  .probe_segment_9 : { *(.probe_segment_9) } :segment9
  . = ALIGN(CONSTANT(MAXPAGESIZE));
  .probe_segment_10 : { *(.probe_segment_10) } :segment10
  . = ALIGN(CONSTANT(MAXPAGESIZE));
  .probe_segment_11 : { *(.probe_segment_11) } :segment11
  . = ALIGN(CONSTANT(MAXPAGESIZE));
  .probe_segment_12 : { *(.probe_segment_12) } :segment12
  . = ALIGN(CONSTANT(MAXPAGESIZE));
  .probe_segment_13 : { *(.probe_segment_13) } :segment13
  . = ALIGN(CONSTANT(MAXPAGESIZE));
  .probe_segment_14 : { *(.probe_segment_14) } :segment14
  . = ALIGN(CONSTANT(MAXPAGESIZE));
  .probe_segment_15 : { *(.probe_segment_15) } :segment15
  . = ALIGN(CONSTANT(MAXPAGESIZE));
  .probe_segment_16 : { *(.probe_segment_16) } :segment16
  . = ALIGN(CONSTANT(MAXPAGESIZE));
  .probe_segment_17 : { *(.probe_segment_17) } :segment17
  . = ALIGN(CONSTANT(MAXPAGESIZE));
  .probe_segment_18 : { *(.probe_segment_18) } :segment18
  . = ALIGN(CONSTANT(MAXPAGESIZE));
  .probe_segment_19 : { *(.probe_segment_19) } :segment19
  . = ALIGN(CONSTANT(MAXPAGESIZE));
  .probe_segment_20 : { *(.probe_segment_20) } :segment20
  . = ALIGN(CONSTANT(MAXPAGESIZE));
  .dynamic : { *(.dynamic) } :data :dynamic
  .got : { *(.got) *(.got.plt) } :data
  .data : { *(.data .data.* .bss .bss.*) } :data
  /DISCARD/ : { *(.note.GNU-stack) *(.comment) *(.eh_frame*) *(.note.gnu.property) }
}
