-- SPDX-License-Identifier: BSD-2-Clause
-- Turns the tool's manual (docs/audioconv.md) into the man page audioconv(1): the title goes
-- to the page header, NAME and SYNOPSIS come first (man and lexgrog read them), each
-- subcommand becomes a section, tables become the indented lists man pages use for options
-- (tbl tables of long cells overflow a terminal), and the notes on the project's own test suite
-- are left out.

local function header(level, text)
  return pandoc.Header(level, pandoc.Inlines(text))
end


-- A row becomes an entry: its first cell the term, the second cell the text; a row of more
-- cells gives "heading: cell" pairs.
function Table(tbl)
  local heads = {}
  if #tbl.head.rows > 0 then
    for i, cell in ipairs(tbl.head.rows[1].cells) do
      heads[i] = pandoc.utils.stringify(cell.contents)
    end
  end
  local items = {}
  for _, body in ipairs(tbl.bodies) do
    for _, row in ipairs(body.body) do
      local cells = row.cells
      local term = pandoc.utils.blocks_to_inlines(cells[1].contents)
      local text
      if #cells == 2 then
        text = cells[2].contents
      else
        local line = pandoc.List()
        for i = 2, #cells do
          if i > 2 then line:extend({ pandoc.Str(','), pandoc.Space() }) end
          line:extend({ pandoc.Str((heads[i] or '') .. ':'), pandoc.Space() })
          line:extend(pandoc.utils.blocks_to_inlines(cells[i].contents))
        end
        text = { pandoc.Plain(line) }
      end
      table.insert(items, { term, { text } })
    end
  end
  return pandoc.DefinitionList(items)
end

function Pandoc(doc)
  local body = {}
  local skipping = false
  for _, block in ipairs(doc.blocks) do
    if block.t == 'Header' and block.level == 1 then
      -- the title: it is the page header
    elseif block.t == 'Header' and block.level == 2 then
      skipping = pandoc.utils.stringify(block) == 'Tests'
      if not skipping then
        block.level = 1
        table.insert(body, block)
      end
    elseif not skipping then
      if block.t == 'Header' then block.level = block.level - 1 end
      table.insert(body, block)
    end
  end

  local blocks = {
    header(1, 'NAME'),
    pandoc.Para(pandoc.Inlines('audioconv - convert audio files and raw audio streams')),
    header(1, 'SYNOPSIS'),
    pandoc.LineBlock({
      { pandoc.Strong('audioconv'), pandoc.Space(), pandoc.Str('convert INPUT OUTPUT [options]') },
      { pandoc.Strong('audioconv'), pandoc.Space(), pandoc.Str('info FILE [options]') },
      { pandoc.Strong('audioconv'), pandoc.Space(), pandoc.Str('generate OUTPUT [options]') },
      { pandoc.Strong('audioconv'), pandoc.Space(), pandoc.Str('version') },
    }),
    header(1, 'DESCRIPTION'),
  }
  for _, block in ipairs(body) do table.insert(blocks, block) end
  table.insert(blocks, header(1, 'SEE ALSO'))
  local see_also = pandoc.Inlines('The API guide of libaudioconverter (api-guide.md) and its '
    .. 'HTML reference, installed with the development files; from the Debian package '
    .. 'libaudioconverter-dev in ')
  see_also:insert(pandoc.Code('/usr/share/doc/libaudioconverter-dev'))
  see_also:insert(pandoc.Str('.'))
  table.insert(blocks, pandoc.Para(see_also))
  return pandoc.Pandoc(blocks, doc.meta)
end
